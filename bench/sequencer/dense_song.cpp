/*
 * Builds a format 1 MIDI file in memory, of roughly a requested size, purely from arithmetic, so
 * the same size gives the same song. The note tracks are generated first, adding to one shared
 * message count; then the header, the tempo track and the note tracks are appended in that order.
 */
#include "dense_song.h"

#include "smf/smf_bytes.h"

namespace bench {

namespace {

std::vector<uint8_t> ConductorTrack(uint32_t beats) {
    std::vector<uint8_t> data;
    for (uint32_t beat = 0; beat < beats; ++beat) {
        smf::AppendVarLen(data, beat == 0 ? 0 : 480);
        // Beat 37 gives 693003 microseconds; beat 38 wraps past 300001 and gives 400921.
        uint32_t tempo = 400000 + (beat * 7919) % 300001;  // 85.7 to 150 beats per minute
        data.insert(data.end(), {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                                 static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)});
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    return data;
}

// Repeats a pattern of 8 channel messages (19 bytes with their deltas) until the track holds
// about trackBytes.
std::vector<uint8_t> NoteTrack(int channel, size_t trackBytes, size_t& messages) {
    std::vector<uint8_t> data;
    const uint8_t on = static_cast<uint8_t>(0x90 | channel);
    const uint8_t controller = static_cast<uint8_t>(0xB0 | channel);
    const uint8_t bend = static_cast<uint8_t>(0xE0 | channel);
    // Size is checked only between patterns of 22 bytes, so 100 asked for yields 110 plus the
    // end-of-track event.
    for (uint32_t i = 0; data.size() < trackBytes; ++i) {
        // Keys stay within 36 to 95, so key + 4 is still a valid data byte.
        const uint8_t key =
            static_cast<uint8_t>(36 + (i * 7 + static_cast<uint32_t>(channel)) % 60);
        data.insert(data.end(), {static_cast<uint8_t>(channel % 3), on, key, 100});
        data.insert(data.end(), {2, static_cast<uint8_t>(key + 4), 90});  // running status
        data.insert(data.end(), {1, controller, 7, static_cast<uint8_t>(i % 128)});
        data.insert(data.end(), {3, bend, 0, static_cast<uint8_t>(64 + i % 8)});
        // The bend replaced the running status, so note-on must be sent again; velocity 0 releases
        // the key.
        data.insert(data.end(), {4, on, key, 0});
        data.insert(data.end(), {0, static_cast<uint8_t>(key + 4), 0});
        messages += 6;
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    return data;
}

}  // namespace

DenseSong MakeDenseSong(size_t targetBytes) {
    constexpr int tracks = 16;
    DenseSong song;
    const size_t perTrack = targetBytes / tracks;
    std::vector<std::vector<uint8_t>> notes;
    // Channels 0 to 14 plus the tempo track make up the 16 tracks the header declares.
    for (int channel = 0; channel < tracks - 1; ++channel) {
        notes.push_back(NoteTrack(channel, perTrack, song.channelMessages));
    }
    // Each pattern spans about 10 ticks; the tempo map covers the longest track.
    const uint32_t beats = static_cast<uint32_t>(perTrack / 22 * 10 / 480 + 1);
    std::vector<uint8_t>& out = song.bytes;
    out = smf::Header(1, tracks, 480);
    smf::AppendTrack(out, ConductorTrack(beats));
    for (const auto& track : notes) smf::AppendTrack(out, track);
    return song;
}

}  // namespace bench

/*
 * Builds a one-track MIDI file from a fixed pseudo-random sequence and can write it to disk. Each
 * note draws its key, the gap to the next note and whether a clave doubles it, in that order, so
 * an added or reordered draw changes the song from there on. Silence is carried in pending as the
 * delta time of whichever event comes next.
 */
#include "heard_song.h"

#include <cstdint>
#include <fstream>

namespace soundtest {
namespace {

constexpr int DIVISION = 480;
constexpr double TICKS_PER_SECOND = DIVISION * 2.0;  // 120 bpm
constexpr uint8_t CLAVES = 75;

}  // namespace

smf::Bytes HeardSongBytes(double seconds) {
    smf::Bytes track;
    const auto event = [&track](uint32_t delta, std::initializer_list<uint8_t> bytes) {
        smf::AppendVarLen(track, delta);
        track.insert(track.end(), bytes);
    };
    event(0, {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});  // 500,000 us a quarter
    event(0, {0xC0, 0x00});                          // piano
    // The rest of 2.5 s is 2400 ticks, spent by the first note's delta.
    uint32_t pending = static_cast<uint32_t>(OPENING_REST_SECONDS * TICKS_PER_SECOND);
    // A small linear congruential sequence: the same song on every run.
    uint32_t state = 12345;
    const auto next = [&state](uint32_t range) {
        state = state * 1103515245U + 12345U;
        // The high bits are used because the low ones of such a sequence repeat after short
        // periods.
        return (state >> 16) % range;
    };
    const auto total = static_cast<uint32_t>(seconds * TICKS_PER_SECOND);
    for (uint32_t at = 0; at < total;) {
        const auto key = static_cast<uint8_t>(48 + next(36));
        const auto gap = static_cast<uint32_t>(110 + next(300));  // 115 to 427 ms
        // A gap of 200 ticks holds the key for 150 and leaves 50 pending, so the next note starts
        // exactly 200 after this one.
        const auto held = gap * 3 / 4;
        const bool clave = next(3) == 0;
        if (clave) {
            event(pending, {0x99, CLAVES, 0x7F});
            event(0, {0x90, key, 0x64});
        } else {
            event(pending, {0x90, key, 0x64});
        }
        event(held, {0x80, key, 0x00});
        // A delta of 0 ends the clave together with the piano note.
        if (clave) event(0, {0x89, CLAVES, 0x00});
        pending = gap - held;
        at += gap;
    }
    event(pending, {0xFF, 0x2F, 0x00});
    return smf::File(smf::Header(0, 1, DIVISION), {track});
}

bool WriteHeardSong(const std::string& path, double seconds) {
    const smf::Bytes bytes = HeardSongBytes(seconds);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    // A failed open makes the write fail as well, so one check covers both.
    return static_cast<bool>(file);
}

}  // namespace soundtest

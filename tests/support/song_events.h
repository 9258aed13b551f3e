// A whole song read back through the program's own reader (song/): its header, and every track's
// events with their ticks, tempos apart. For tests of what the program writes.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "song/event_decoder.h"
#include "song/event_sink.h"
#include "song/song_file.h"
#include "song/song_header.h"
#include "song/track_slot.h"

namespace testsupport {

struct SongEvent {
    int track;
    uint64_t tick;
    std::vector<uint8_t> bytes;  // a channel message; for a tempo, empty
    uint32_t microsPerQuarter = 0;
};

struct SongEvents {
    song::SongHeader header;
    std::vector<SongEvent> messages;
    std::vector<SongEvent> tempos;
};

class SongEventCollector final : public song::EventSink {
  public:
    SongEventCollector(SongEvents& events, int track) : events_(events), track_(track) {}
    void OnChannelMessage(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) override {
        const bool oneByte = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0;
        events_.messages.push_back({track_, tick,
                                    oneByte ? std::vector<uint8_t>{status, data1}
                                            : std::vector<uint8_t>{status, data1, data2}});
    }
    void OnTempo(uint64_t tick, uint32_t microsPerQuarter) override {
        events_.tempos.push_back({track_, tick, {}, microsPerQuarter});
    }
    void OnTimeSignature(uint64_t, uint8_t, uint8_t, uint8_t) override {}
    void OnSystemExclusive(uint64_t, const uint8_t*, size_t) override {}

  private:
    SongEvents& events_;
    int track_;
};

inline SongEvents ReadSongEvents(const std::vector<uint8_t>& bytes) {
    SongEvents events;
    std::unique_ptr<song::SongFile> file = song::SongFile::FromBytes(bytes);
    song::ReadSongHeader(*file, events.header);
    song::DecoderState decoder;
    song::ResetDecoderState(decoder, events.header.trackCount);
    for (int track = 0; track < events.header.trackCount; ++track) {
        song::TrackSlot slot;
        if (!song::LoadTrack(*file, slot)) break;
        SongEventCollector collector(events, track);
        uint64_t tick = 0;
        while (slot.Remaining() > 0) {
            uint32_t delta = 0;
            song::ReadVarLen(slot, delta);
            if (slot.Remaining() <= 0) break;
            tick += delta;
            song::DecodeEvent(decoder, slot, track, tick, collector);
        }
    }
    return events;
}

// The song time of tick in microseconds under tempos (in tick order; 120 beats a minute before
// the first), for a division in ticks per quarter note.
inline double MicrosAtTick(const std::vector<SongEvent>& tempos, int division, uint64_t tick) {
    double micros = 0;
    uint64_t last = 0;
    uint32_t inForce = 500000;
    for (const SongEvent& tempo : tempos) {
        if (tempo.tick >= tick) break;
        micros += static_cast<double>(tempo.tick - last) * inForce / division;
        last = tempo.tick;
        inForce = tempo.microsPerQuarter;
    }
    return micros + static_cast<double>(tick - last) * inForce / division;
}

}  // namespace testsupport

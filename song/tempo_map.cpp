/*
 * Extracts a song's tempo changes by decoding its tracks one after another, without playing them.
 * Each track is decoded into a sink that keeps tempo events alone, with ticks counted from that
 * track's start. The collected events are then sorted into one sequence and walked in order,
 * turning ticks into microseconds.
 */
#include "song/tempo_map.h"

#include <algorithm>

#include "song/event_decoder.h"
#include "song/parse_report.h"
#include "song/song_header.h"
#include "song/track_slot.h"

namespace song {
namespace {

constexpr uint32_t DEFAULT_MICROS_PER_QUARTER = 500000;
// A 64-bit tick count times a 32-bit tempo can need 96 bits.
__extension__ typedef unsigned __int128 WideUnsigned;

struct TickTempo {
    uint64_t tick;
    uint32_t track;
    uint32_t microsPerQuarter;
};

class TempoCollector final : public EventSink {
  public:
    TempoCollector(std::vector<TickTempo>& tempos, uint32_t track)
        : tempos_(tempos), track_(track) {}
    void OnChannelMessage(uint64_t, uint8_t, uint8_t, uint8_t) override {}
    void OnTempo(uint64_t tick, uint32_t microsPerQuarter) override {
        tempos_.push_back({tick, track_, microsPerQuarter});
    }
    void OnTimeSignature(uint64_t, uint8_t, uint8_t, uint8_t) override {}
    void OnSystemExclusive(uint64_t, const uint8_t*, size_t) override {}

  private:
    std::vector<TickTempo>& tempos_;
    uint32_t track_;
};

void CollectTrackTempos(TrackSlot& slot, uint32_t track, DecoderState& decoder,
                        std::vector<TickTempo>& tempos) {
    TempoCollector collector(tempos, track);
    uint64_t tick = 0;
    while (slot.Remaining() > 0) {
        uint32_t delta = 0;
        ReadVarLen(slot, delta);
        // A delta with nothing after it leads to no event.
        if (slot.Remaining() <= 0) break;
        tick += delta;
        DecodeEvent(decoder, slot, static_cast<int>(track), tick, collector);
    }
}

}  // namespace

std::vector<TimedTempo> ReadTempoMap(SongFile& file) {
    MutedParseReports muted;
    file.Rewind();
    SongHeader header;
    ReadSongHeader(file, header);
    // Time code divisions have the top bit set: their ticks have a fixed length.
    if (header.trackCount <= 0 || header.division <= 0 || (header.division & 0x8000) != 0)
        return {};
    std::vector<TickTempo> tempos;
    DecoderState decoder;
    ResetDecoderState(decoder, header.trackCount);
    for (int track = 0; track < header.trackCount; ++track) {
        TrackSlot slot;
        // A track that does not load ends the reading, but the tempos gathered before it still
        // make a map.
        if (!LoadTrack(file, slot)) break;
        CollectTrackTempos(slot, static_cast<uint32_t>(track), decoder, tempos);
    }
    // Each track's own tempos are in file order already; a stable sort keeps that on a tie.
    std::stable_sort(tempos.begin(), tempos.end(), [](const TickTempo& a, const TickTempo& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
    });

    std::vector<TimedTempo> map;
    uint64_t lastTick = 0;
    // Song time in microseconds x division, exact.
    WideUnsigned scaled = 0;
    uint32_t inForce = DEFAULT_MICROS_PER_QUARTER;
    for (const TickTempo& tempo : tempos) {
        // The stretch since the last event ran at the old tempo, so it is added before inForce
        // changes. At division 480, a change to 250000 at tick 960 gives 960 x 500000 / 480 =
        // 1000000 microseconds; another at tick 1440 adds 480 x 250000 and gives 1250000. Only the
        // result is rounded down; the remainder stays in scaled.
        scaled += static_cast<WideUnsigned>(tempo.tick - lastTick) * inForce;
        lastTick = tempo.tick;
        inForce = tempo.microsPerQuarter;
        const int64_t micros =
            static_cast<int64_t>(scaled / static_cast<unsigned>(header.division));
        // Of several tempos at one time the last holds.
        if (!map.empty() && map.back().micros == micros) {
            map.back().microsPerQuarter = tempo.microsPerQuarter;
        } else {
            map.push_back({micros, tempo.microsPerQuarter});
        }
    }
    return map;
}

}  // namespace song

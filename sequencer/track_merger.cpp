#include "sequencer/track_merger.h"

#include <limits>

namespace sequencer {

namespace {

bool StillPlaying(const std::atomic<int>& playing) {
    return playing.load(std::memory_order_acquire) != 0;
}

// Decodes the slot's events that are due now, in file order.
void DecodeDueEvents(TrackTable& table, int index, MergeState& merge,
                     song::DecoderState& decoder, song::EventSink& sink,
                     const std::atomic<int>& playing) {
    song::TrackSlot& slot = table.slots[index];
    while (slot.pendingDelta == 0 && slot.Remaining() > 0 && StillPlaying(playing)) {
        song::DecodeEvent(decoder, slot, index, merge.songTick, sink);
        if (slot.Remaining() > 0) ReadPendingDelta(slot);
    }
}

}  // namespace

void ReadPendingDelta(song::TrackSlot& slot) {
    uint32_t delta = 0;
    song::ReadVarLen(slot, delta);
    slot.pendingDelta = delta;
}

void MergeTracks(TrackTable& table, MergeState& merge, song::DecoderState& decoder,
                 song::EventSink& sink, std::atomic<int>& playing, std::atomic<int>& songEnded) {
    songEnded.store(0, std::memory_order_release);
    const int trackCount = table.trackCount;
    bool stopped = false;
    while (!stopped && merge.exhaustedCount < trackCount) {
        // Deltas are up to 32 bits unsigned, so no delta can exceed this start value.
        int64_t best = std::numeric_limits<int64_t>::max();
        int chosen = -1;
        for (int i = 0; i < trackCount && !stopped; ++i) {
            if (merge.exhaustedCount >= trackCount || !StillPlaying(playing)) {
                stopped = true;
                break;
            }
            DecodeDueEvents(table, i, merge, decoder, sink, playing);
            if (!StillPlaying(playing)) {
                stopped = true;
                break;
            }
            song::TrackSlot& slot = table.slots[i];
            if (slot.Remaining() > 0) {
                if (slot.pendingDelta < best) {
                    best = slot.pendingDelta;
                    chosen = i;
                }
            } else if (slot.pendingDelta != song::TrackExhausted) {
                slot.pendingDelta = song::TrackExhausted;
                ++merge.exhaustedCount;
            }
        }
        if (stopped || chosen < 0) continue;
        merge.songTick += static_cast<uint64_t>(best);
        song::TrackSlot& next = table.slots[chosen];
        song::DecodeEvent(decoder, next, chosen, merge.songTick, sink);
        for (int i = 0; i < trackCount; ++i) {
            if (table.slots[i].pendingDelta > 0) table.slots[i].pendingDelta -= best;
        }
        if (next.Remaining() > 0) ReadPendingDelta(next);
    }
    if (merge.exhaustedCount == trackCount) songEnded.store(1, std::memory_order_release);
    playing.store(0, std::memory_order_release);
}

}  // namespace sequencer

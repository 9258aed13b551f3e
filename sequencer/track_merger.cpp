/*
 * Merges the tracks into one stream by taking the earliest key from the heap, decoding that
 * track's event and putting the track back under its next event's time. RewindTracks must fill the
 * heap before a merge from the start; MergeUntil can then stop and resume on the same table, state
 * and decoder.
 */
#include "sequencer/track_merger.h"

namespace sequencer {

namespace {

bool GoesOn(const std::atomic<int>* goOn) {
    return goOn == nullptr || goOn->load(std::memory_order_acquire) != 0;
}

}  // namespace

void ReadPendingDelta(song::TrackSlot& slot) {
    uint32_t delta = 0;
    song::ReadVarLen(slot, delta);
    slot.pendingDelta = delta;
}

void RewindTracks(TrackTable& table, MergeState& merge) {
    merge.exhaustedCount = 0;
    merge.songTick = 0;
    merge.sequence = 0;
    merge.heap.Clear();
    merge.heap.Reserve(static_cast<size_t>(table.trackCount));
    for (int i = 0; i < table.trackCount; ++i) {
        song::TrackSlot& slot = table.tracks[static_cast<size_t>(i)];
        slot.position = 0;
        slot.pendingDelta = 0;
        if (slot.Remaining() > 0) ReadPendingDelta(slot);
        // Tested again because the delta may have used up the last bytes: a track with a delta but
        // no event after it counts as exhausted.
        if (slot.Remaining() > 0) {
            slot.nextTick = static_cast<uint64_t>(slot.pendingDelta);
            merge.heap.Append({slot.nextTick, static_cast<uint32_t>(i)});
        } else {
            slot.pendingDelta = song::TrackExhausted;
            ++merge.exhaustedCount;
        }
    }
    merge.heap.Order();
}

MergeEnd MergeUntil(TrackTable& table, MergeState& merge, song::DecoderState& decoder,
                    MergeSink& sink, const MergeLimit& limit, const std::atomic<int>* goOn) {
    while (!merge.heap.Empty()) {
        if (!GoesOn(goOn)) return MergeEnd::Stopped;
        const TrackKey key = merge.heap.Top();
        // Checked before anything changes, so the next event stays undecoded and a later call
        // resumes with it. With lastSequence 5 the merge stops once sequence is 5, leaving event 6
        // on top. The limit is read afresh for each event, so a sink's change takes effect at the
        // next one.
        if (merge.sequence >= limit.lastSequence || key.tick >= limit.tickLimit)
            return MergeEnd::AtLimit;
        song::TrackSlot& slot = table.tracks[key.track];
        merge.songTick = key.tick;
        ++merge.sequence;
        sink.BeforeEvent(merge.sequence, key.tick);
        song::DecodeEvent(decoder, slot, static_cast<int>(key.track), key.tick, sink);
        if (slot.Remaining() > 0) ReadPendingDelta(slot);
        if (slot.Remaining() > 0) {
            // A zero delta keeps the track on top: its simultaneous events stay together.
            slot.nextTick = key.tick + static_cast<uint64_t>(slot.pendingDelta);
            merge.heap.ReplaceTop({slot.nextTick, key.track});
        } else {
            slot.pendingDelta = song::TrackExhausted;
            ++merge.exhaustedCount;
            merge.heap.PopTop();
        }
    }
    return MergeEnd::Exhausted;
}

MergeEnd MergeTracks(TrackTable& table, MergeState& merge, song::DecoderState& decoder,
                     MergeSink& sink, const std::atomic<int>& goOn) {
    return MergeUntil(table, merge, decoder, sink, MergeLimit{}, &goOn);
}

}  // namespace sequencer

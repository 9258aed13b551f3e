// The track merger: the loaded tracks of a song become one time-ordered stream of events.
// The next event is always the earliest one of any track, the lowest track index on a tie, and
// each track's simultaneous events go out together in file order. The tracks wait in a heap
// keyed on (next event time, track index), so an event costs O(log tracks) and a song of 65,535
// tracks merges as fast per event as one of 16; every event gets its place in the merge (its
// sequence number, 1, 2, ... from the song's start), the same in every run of the song.
//
// Runs on the playback worker only; the run's go-on flag is cleared by the main thread's Stop and
// polled before every event.
#pragma once

#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

#include "sequencer/track_heap.h"
#include "song/event_decoder.h"
#include "song/event_sink.h"
#include "song/track_slot.h"

namespace sequencer {

// One slot per track chunk of the file, in file order. The buffers stay while the song is the
// one loaded, so a jump rewinds them rather than reading the file again.
struct TrackTable {
    std::vector<song::TrackSlot> tracks;
    int trackCount = 0;  // tracks 0..trackCount-1 are in use
};

// Where a merge stands.
struct MergeState {
    uint32_t exhaustedCount = 0;  // tracks with no event left
    uint64_t songTick = 0;        // song time of the last event decoded
    uint64_t sequence = 0;        // events decoded since the song's start
    TrackHeap heap;               // the live tracks
};

// What receives the merge: the decoded events, each announced first with its place.
class MergeSink : public song::EventSink {
  public:
    // Before the event with this sequence number at this tick is decoded.
    virtual void BeforeEvent(uint64_t sequence, uint64_t tick) = 0;
};

// Where a partial merge stops: before the event with a sequence number above lastSequence or at
// a tick of tickLimit or later. A sink may move the limit while the merge runs.
struct MergeLimit {
    uint64_t lastSequence = std::numeric_limits<uint64_t>::max();
    uint64_t tickLimit = std::numeric_limits<uint64_t>::max();
};

enum class MergeEnd { Exhausted, AtLimit, Stopped };

// Reads the slot's next delta time into its pending delta.
void ReadPendingDelta(song::TrackSlot& slot);

// Back to the song's start: every slot at its first event, the heap rebuilt.
void RewindTracks(TrackTable& table, MergeState& merge);

// Merges until every track is exhausted, the limit is reached, or goOn (when given) is cleared.
MergeEnd MergeUntil(TrackTable& table, MergeState& merge, song::DecoderState& decoder,
                    MergeSink& sink, const MergeLimit& limit, const std::atomic<int>* goOn);

// The playback merge: runs until every track is exhausted or goOn is cleared (Stopped).
MergeEnd MergeTracks(TrackTable& table, MergeState& merge, song::DecoderState& decoder,
                     MergeSink& sink, const std::atomic<int>& goOn);

}  // namespace sequencer

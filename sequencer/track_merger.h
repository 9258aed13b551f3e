// The track merger: the loaded tracks of a song become one time-ordered stream of events.
// Each scan picks the track whose next event is due first (the lowest index on a tie), has it
// decoded and charges the time that passed to the other tracks; events due at the same moment
// go out in track order, and each track's simultaneous events together in file order.
//
// Runs on the playback worker only; Playing is written by the main thread and polled before
// every slot of a scan and every zero-delta event.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "song/event_decoder.h"
#include "song/event_sink.h"
#include "song/track_slot.h"

namespace sequencer {

struct TrackTable {
    std::array<song::TrackSlot, song::MaxTracks> slots;
    int trackCount = 0;  // slots 0..trackCount-1 are in use
};

// Kept across Stop and Continue; Play starts it afresh.
struct MergeState {
    uint16_t exhaustedCount = 0;
    uint64_t songTick = 0;  // song time of the last event decoded
};

// Reads the slot's next delta time into its pending delta.
void ReadPendingDelta(song::TrackSlot& slot);

// Runs until every track is exhausted (SongEnded 1) or Playing is cleared (SongEnded 0); clears
// Playing itself on return. A later run resumes with the first event not yet decoded.
void MergeTracks(TrackTable& table, MergeState& merge, song::DecoderState& decoder,
                 song::EventSink& sink, std::atomic<int>& playing, std::atomic<int>& songEnded);

}  // namespace sequencer

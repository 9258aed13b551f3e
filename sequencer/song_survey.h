// The survey of a loaded song and the chase of a position in it.
//
// Play surveys the song on the worker before it plays: one merge of the whole song that records
// its length, its system-exclusive messages, what it changes on each channel, and checkpoints (the
// merge, decoder, song clock and chased state) every few thousand events. A jump then restores the
// nearest checkpoint before its target and merges from there with a chasing sink, so its cost does
// not grow with the song: a 10 MB song replayed from its start costs about 80 ms, from a checkpoint
// well under one. Checkpoints of a song with many tracks are large (a mark per track), so their
// number is bounded to keep their memory about the size of the file: when they grow past it every
// other one is dropped and the spacing doubles.
//
// Used by the playback worker only (one at a time); the main thread sees only the length, which
// the Sequencer publishes in an atomic.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "sequencer/chase_state.h"
#include "sequencer/song_clock.h"
#include "sequencer/start_state.h"
#include "sequencer/track_merger.h"
#include "song/event_decoder.h"

namespace sequencer {

// One track at a checkpoint.
struct TrackMark {
    uint64_t nextTick;
    uint32_t position;
    uint8_t runningStatus;
    bool live;
};

struct Checkpoint {
    uint64_t sequence;   // events decoded before it
    uint64_t songTick;   // the time of the last of them
    int64_t lastMicros;  // and in microseconds
    uint32_t exhaustedCount;
    SongClock clock;  // the song part: tempo map up to songTick
    ChaseState chase;
    size_t firstMark;  // its tracks in SongSurvey::marks
};

struct SysexRecord {
    size_t offset;  // in SongSurvey::sysexBytes
    size_t length;
};

struct SongSurvey {
    bool complete = false;
    uint64_t eventCount = 0;
    int64_t lengthMicros = 0;  // the song time of the last event
    uint64_t interval = 0;     // events between checkpoints
    std::vector<Checkpoint> checkpoints;
    std::vector<TrackMark> marks;
    // The song's complete system-exclusive messages in merge order, for the chase.
    std::vector<uint8_t> sysexBytes;
    std::vector<SysexRecord> sysex;
    // What the song changes on each channel, which a run puts back to the start first.
    SongChanges changes;
};

// Where a run starts.
struct SongPosition {
    // By sequence: the events up to lastSequence are chased and micros is clamped between the
    // last of them and the next. By time: the events before micros are chased.
    bool bySequence = false;
    uint64_t lastSequence = 0;
    int64_t micros = 0;
};

// Surveys the loaded song (parse reports muted). False, with the survey incomplete, when playing
// is cleared meanwhile. checkpointBudget bounds the checkpoints' memory in bytes.
bool SurveySong(TrackTable& table, song::DecoderState& decoder, int division, SongSurvey& survey,
                size_t checkpointBudget, const std::atomic<int>* playing);

// What a chase leaves: the merge stands before the first event to play.
struct ChaseResult {
    bool stopped = false;
    ChaseState chase;
    SongClock clock;      // song part, at the last chased event
    int64_t startMicros;  // the position the first played event's wait is measured from
};

// Restores the nearest checkpoint before target and chases up to it (parse reports muted).
ChaseResult ChaseTo(const SongSurvey& survey, TrackTable& table, MergeState& merge,
                    song::DecoderState& decoder, int division, const SongPosition& target,
                    const std::atomic<int>* playing);

}  // namespace sequencer

// The record of state that playback control, the workers and the merger share. Included only
// inside sequencer/; everything outside goes through playback_control.h.
//
// Threading: the main thread writes songFile and the Continue point only with no worker running
// (it joins one first); the worker owns header, table, merge, decoder, survey and dispatcher
// while it runs, the measurer while it measures (a worker joins it before it starts). The
// atomics are shared without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/thread.h"
#include "sequencer/dispatcher.h"
#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "sequencer/song_survey.h"
#include "sequencer/track_merger.h"
#include "song/event_decoder.h"
#include "song/song_file.h"
#include "song/song_header.h"

namespace sequencer {

struct Sequencer {
    Sequencer(QueueTarget& queueTarget, PostUserMessage postMessage)
        : target(queueTarget), post(std::move(postMessage)), dispatcher(target, filterFlags) {}

    QueueTarget& target;
    PostUserMessage post;
    song::SongFile* songFile = nullptr;

    std::atomic<int> playing{0};
    std::atomic<int> songEnded{1};  // Continue is offered only while it is 0
    std::atomic<uint16_t> filterFlags{0};

    // Position. lengthMicros and continueMicros are what the display shows; while sounding is
    // set it shows the sounded position instead, measured from the run's start until the first
    // event sounds.
    std::atomic<int64_t> lengthMicros{0};
    std::atomic<int64_t> continueMicros{0};
    std::atomic<bool> sounding{false};
    std::atomic<int64_t> runStartMicros{0};
    std::atomic<double> runStartClock{0};
    std::atomic<uint64_t> runStartSequence{0};
    std::atomic<double> stopAt{0};       // the queue clock when the last stop came
    std::atomic<uint64_t> stopCount{0};  // stops so far: one during a song's last entries counts
    // Stops asked of the queue: a worker during whose run one came takes entries again as it
    // ends, once the stop is carried out.
    std::atomic<uint64_t> stopsDone{0};
    // stopsDone when the run began: written before the worker starts, read by it.
    uint64_t runStops = 0;
    // A jump while playing replaces the run: the old one posts no "ended", the new one posts
    // "started" only if the old one had posted "ended" already (announced 0).
    std::atomic<bool> restarting{false};
    // From Play or Continue until Stop or the song's last entry has gone out.
    std::atomic<bool> runActive{false};
    std::atomic<int> announced{0};

    // Where Continue starts; main thread with no worker, else the worker.
    SongPosition continuePoint;
    bool continueFromSounded = false;  // the point is to be taken from what has sounded
    bool loaded = false;               // table and survey hold the song file's tracks

    song::SongHeader header;
    TrackTable table;
    MergeState merge;
    song::DecoderState decoder;
    SongSurvey survey;
    Dispatcher dispatcher;

    std::atomic<int> measuring{0};  // the measurer goes on while set
    platform::Thread measurer;      // measures the song's length after SetSongFile
    platform::Thread worker;        // last, so both are joined before the state they use goes
};

}  // namespace sequencer

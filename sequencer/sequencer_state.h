// The record of state that playback control, the merger and the shell share. One per run of
// the program; tests build fresh ones.
//
// Threading: the main thread writes songFile and starts and waits for the worker; the worker
// owns header, table, merge, decoder and dispatcher while it runs, and the main thread touches
// them only with no worker running. Playing, SongEnded and FilterFlags are shared without a lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/thread.h"
#include "sequencer/dispatcher.h"
#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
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

    song::SongHeader header;
    TrackTable table;
    MergeState merge;
    song::DecoderState decoder;
    Dispatcher dispatcher;

    platform::Thread worker;  // last, so it is joined before the state it uses goes
};

// The worker bodies, also run directly (without a thread) by the fuzz target and benchmarks.
void PlayWorker(Sequencer& sequencer);
void ContinueWorker(Sequencer& sequencer);

}  // namespace sequencer

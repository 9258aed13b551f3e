// The record of state that playback control, the workers and the merger share. Included only
// inside sequencer/; everything outside goes through playback_control.h.
//
// Threading: the main thread writes songFile and the Continue point only with no worker running
// (it joins one first); the worker owns header, table, merge, decoder, survey and dispatcher
// while it runs, the measurer while it measures (a worker joins it before it starts). Where
// playback stands is the transport's, under its lock; the atomics are shared without one.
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
#include "sequencer/transport.h"
#include "song/event_decoder.h"
#include "song/song_file.h"
#include "song/song_header.h"

namespace sequencer {

struct Sequencer {
    Sequencer(QueueTarget& queueTarget, PostUserMessage postMessage)
        : target(queueTarget),
          post(std::move(postMessage)),
          transport(queueTarget),
          dispatcher(target, filterFlags) {}

    QueueTarget& target;
    PostUserMessage post;
    song::SongFile* songFile = nullptr;

    Transport transport;
    std::atomic<uint16_t> filterFlags{0};

    // Position: what the display shows while no run sounds (a run that sounds shows what has
    // sounded instead, from the transport's run start until its first event has sounded).
    std::atomic<int64_t> lengthMicros{0};
    std::atomic<int64_t> continueMicros{0};

    // Where Continue starts; main thread with no worker, else the worker.
    SongPosition continuePoint;
    bool loaded = false;  // table and survey hold the song file's tracks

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

// Playback control: the Play, Stop and Continue steps on the sequencer's side, and the record
// of state that the workers, the merger and the shell share.
//
// Threading: everything here but the workers runs on the main thread. Playing, SongEnded and
// FilterFlags are read across threads without a lock (atomics). Only one worker runs at a time:
// every command that starts one first waits for the previous one.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "mpu/event_queue.h"
#include "platform/thread.h"
#include "sequencer/filter_flags.h"
#include "sequencer/user_messages.h"

namespace song {
class SongFile;
}

namespace sequencer {

struct Sequencer;  // defined in sequencer/sequencer_state.h
class QueueTarget;

// Stops and waits for a running worker before the sequencer goes.
struct SequencerDeleter {
    void operator()(Sequencer* sequencer) const;
};
using SequencerPtr = std::unique_ptr<Sequencer, SequencerDeleter>;

// A sequencer that queues to target, which must outlive it: the program's event queue (see
// PlaybackStack) or a recorder in tests.
SequencerPtr CreateSequencer(QueueTarget& target, PostUserMessage post);

// The open song; owned by the shell, which changes it only with no worker running.
void SetSongFile(Sequencer& sequencer, song::SongFile* file);

std::atomic<int>& Playing(Sequencer& sequencer);
std::atomic<int>& SongEnded(Sequencer& sequencer);
std::atomic<uint16_t>& FilterFlags(Sequencer& sequencer);

// Waits for a previous worker, sets Playing and starts PlayWorker / ContinueWorker.
void PlayCommand(Sequencer& sequencer);
void ContinueCommand(Sequencer& sequencer);
// Clears Playing, waits for the worker, flushes the queue and silences every channel (sustain
// released, then All Notes Off).
void StopCommand(Sequencer& sequencer);
// For Open and window close: clears Playing and waits for a running worker; no flush.
void StopWorkerAndWait(Sequencer& sequencer);

}  // namespace sequencer

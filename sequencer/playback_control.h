// Playback control: the Play, Stop, Continue and jump commands on the sequencer's side, and
// where the song stands.
//
// Threading: everything here but the workers runs on the main thread and returns within
// milliseconds: no command waits for the music. Stop asks the queue to stop the song (the
// producers refuse, the queued song entries are discarded, the device's held event dropped and
// what the song left sounding ended, never the notes played live) and returns; the worker then ends
// on its own, and the next command that needs it gone joins it, which is quick because nothing it
// waits for outlasts the stop. Whether a run plays and whether the song has ended are one state
// (transport.h), read from any thread; FilterFlags is read across threads without a lock (an
// atomic). Only one worker runs at a time.
//
// A run plays until its song's last event has sounded, not merely until it has been handed to
// the device: only then is the end announced ("ended"), does the display reach the song's end,
// and is Play offered again.
//
// Position: the worker tags every queued event with its place in the song, and the output side
// reports the last one the device has played. So Continue starts where Stop came (the last
// sounded event, plus the time that passed after it), and a jump starts anywhere; both first
// send the state the song has set up to there (programs, bank selects, controllers, pitch bend,
// channel pressure, tempo, time signature and the song's system-exclusive messages), and notes
// that started before that point are not struck again.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "mpu/event_queue.h"
#include "sequencer/filter_flags.h"
#include "sequencer/user_messages.h"

namespace song {
class SongFile;
}

namespace sequencer {

class QueueTarget;
struct Sequencer;  // opaque outside the sequencer

// Stops and waits for a running worker before the sequencer goes.
struct SequencerDeleter {
    void operator()(Sequencer* sequencer) const;
};
using SequencerPtr = std::unique_ptr<Sequencer, SequencerDeleter>;

// A sequencer that queues to target, which must outlive it: the program's event queue (see
// PlaybackStack) or a recorder in tests.
SequencerPtr CreateSequencer(QueueTarget& target, PostUserMessage post);

// The open song; owned by the shell, which changes it only through this call (a running worker
// is stopped first). The song's length is measured in the background from here on, and there is
// nothing to continue until the song has played and stopped.
void SetSongFile(Sequencer& sequencer, song::SongFile* file);

// A run plays: from Play, Continue or a jump while playing until Stop or until the song's last
// event has sounded.
bool IsPlaying(const Sequencer& sequencer);
// Nothing to continue (at first, after a new song, a song played to its end or refused).
// Continue is offered only while it is false.
bool SongEnded(const Sequencer& sequencer);
std::atomic<uint16_t>& FilterFlags(Sequencer& sequencer);

// Starts a run on the worker: Play from the song's start, Continue from the Continue point.
// Ignored while a run plays. A worker still finishing a stopped run is joined first.
void PlayCommand(Sequencer& sequencer);
void ContinueCommand(Sequencer& sequencer);
// Stops the run that plays (the worker ends on its own) and ends at once what the song left
// sounding, also when nothing plays; notes held live sound on.
void StopCommand(Sequencer& sequencer);
// For Open and window close: stops a run that plays, then joins the worker (milliseconds).
void StopWorkerAndWait(Sequencer& sequencer);

// The song's length in microseconds: the time of its last event; 0 until it is known (shortly
// after SetSongFile, or once Play has read the song).
int64_t LengthMicros(Sequencer& sequencer);
// Waits until the song given last has been measured, then returns its length (0 for a song that
// cannot be read). Blocks for as long as reading the song takes.
int64_t WaitForLength(Sequencer& sequencer);
// Where the song stands in microseconds: while a run sounds, the last event the device has
// played plus the time since, up to the length; otherwise the Continue point.
int64_t ElapsedMicros(Sequencer& sequencer);
// A jump to songMicros (clamped to the song): while playing, the song plays on from there; while
// stopped it moves the Continue point (and Continue is then possible). Returns within
// milliseconds; the chase happens on the worker.
void SeekCommand(Sequencer& sequencer, int64_t songMicros);
// A worker exists that has not finished (also one that is only ending after a stop).
bool WorkerRunning(Sequencer& sequencer);

// Play and Continue run on the calling thread instead of the worker (the fuzz target, benchmarks
// and tests): a run begins as the command begins it, and the call returns when it is over. Stop
// may come from within the run (a target's callback).
void PlayWorker(Sequencer& sequencer);
void ContinueWorker(Sequencer& sequencer);

}  // namespace sequencer

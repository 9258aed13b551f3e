// Steps the worker bodies and playback control share.
#pragma once

#include <atomic>

namespace sequencer {

struct Sequencer;

// A failed load says whether the header or a track chunk is at fault.
enum class LoadOutcome { Loaded, BadHeader, BadTrack, Stopped };

// Reads the song file's header and tracks and surveys the song (its length, its checkpoints),
// going on while goOn is set. warn: post the format rule's warning.
LoadOutcome LoadSong(Sequencer& sequencer, const std::atomic<int>& goOn, bool warn);

// The measurer's body: loads and surveys the song so that its length is known before Play.
void MeasureWorker(Sequencer& sequencer);
// The Continue point of a stopped run from what the queue says has sounded, with the time the
// stop came; the run's start when nothing has.
void TakeSoundedStopPoint(Sequencer& sequencer);
// Clears the measurer's flag and joins it. The main thread's calls and a worker's never overlap:
// the main thread joins it before it starts a worker.
void StopMeasuring(Sequencer& sequencer);

}  // namespace sequencer

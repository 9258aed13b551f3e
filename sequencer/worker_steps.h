// Steps the worker bodies and playback control share.
#pragma once

#include <atomic>
#include <cstdint>

namespace sequencer {

struct Sequencer;

// A failed load says whether the header or a track chunk is at fault.
enum class LoadOutcome { Loaded, BadHeader, BadTrack, Stopped };

// Reads the song file's header and tracks and surveys the song (its length, its checkpoints),
// going on while goOn is set. warn: post the format rule's warning.
LoadOutcome LoadSong(Sequencer& sequencer, const std::atomic<int>& goOn, bool warn);

// The worker bodies, for the run of that generation (Transport::Begin).
void PlayRun(Sequencer& sequencer, uint64_t run);
void ContinueRun(Sequencer& sequencer, uint64_t run);

// The measurer's body: loads and surveys the song so that its length is known before Play.
void MeasureWorker(Sequencer& sequencer);
// Clears the measurer's flag and joins it. The main thread's calls and a worker's never overlap:
// the main thread joins it before it starts a worker.
void StopMeasuring(Sequencer& sequencer);

}  // namespace sequencer

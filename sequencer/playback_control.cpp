#include "sequencer/playback_control.h"

#include <algorithm>
#include <cmath>

#include "sequencer/sequencer_state.h"
#include "sequencer/worker_steps.h"

namespace sequencer {

namespace {

// A worker still there only finishes a run that is over (it takes the stop point or announces the
// end): the join is quick.
void JoinWorker(Sequencer& sequencer) {
    sequencer.worker.Wait();
}

// Ends the run that plays, if one does: the queue stops the song at once (the device's held
// event dropped, what the song left sounding ended), and while the run sounded the display shows
// where the song stood until the worker has taken the exact point. replaced: a jump's run follows.
bool StopRun(Sequencer& sequencer, bool replaced) {
    const bool wasSounding = sequencer.transport.Sounding();
    const int64_t elapsed = ElapsedMicros(sequencer);
    return sequencer.transport.Stop(sequencer.target.Now(), replaced, [&] {
        if (wasSounding) sequencer.continueMicros.store(elapsed, std::memory_order_release);
    });
}

void StartWorker(Sequencer& sequencer, void (*body)(Sequencer&, uint64_t)) {
    // Joined here, so that the worker (which joins it when run directly) never joins it at the
    // same time as this thread.
    StopMeasuring(sequencer);
    JoinWorker(sequencer);
    const uint64_t run = sequencer.transport.Begin();
    if (!sequencer.worker.Create([&sequencer, body, run] { body(sequencer, run); })) {
        const RunEnd end = sequencer.transport.Finish(run, RunOutcome::Interrupted);
        sequencer.transport.WorkerDone();
        if (end.announce && sequencer.post) sequencer.post(UM_PLAYBACK_ENDED);
    }
}

}  // namespace

SequencerPtr CreateSequencer(QueueTarget& target, PostUserMessage post) {
    return SequencerPtr(new Sequencer(target, std::move(post)));
}

void SequencerDeleter::operator()(Sequencer* sequencer) const {
    if (sequencer == nullptr) return;
    StopWorkerAndWait(*sequencer);
    delete sequencer;
}

void SetSongFile(Sequencer& sequencer, song::SongFile* file) {
    StopMeasuring(sequencer);
    if (sequencer.worker.Exists()) StopWorkerAndWait(sequencer);
    sequencer.songFile = file;
    sequencer.loaded = false;
    sequencer.lengthMicros.store(0, std::memory_order_release);
    sequencer.continuePoint = SongPosition{};
    sequencer.continueMicros.store(0, std::memory_order_release);
    // The track table may still hold the song before; Continue must not resume it.
    sequencer.transport.ForgetContinue();
    if (file == nullptr) return;
    sequencer.measuring.store(1, std::memory_order_release);
    if (!sequencer.measurer.Create([&sequencer] { MeasureWorker(sequencer); }))
        sequencer.measuring.store(0, std::memory_order_release);
}

bool IsPlaying(const Sequencer& sequencer) {
    return sequencer.transport.Playing();
}
bool SongEnded(const Sequencer& sequencer) {
    return sequencer.transport.SongEnded();
}
std::atomic<uint16_t>& FilterFlags(Sequencer& sequencer) {
    return sequencer.filterFlags;
}

void PlayCommand(Sequencer& sequencer) {
    // Play and Continue are offered only while no run is playing; one that arrives anyway
    // (an accelerator) is ignored.
    if (IsPlaying(sequencer)) return;
    StartWorker(sequencer, PlayRun);
}

void ContinueCommand(Sequencer& sequencer) {
    if (IsPlaying(sequencer)) return;
    StartWorker(sequencer, ContinueRun);
}

void StopCommand(Sequencer& sequencer) {
    if (!StopRun(sequencer, false)) sequencer.transport.StopIdle();
}

void StopWorkerAndWait(Sequencer& sequencer) {
    StopRun(sequencer, false);
    StopMeasuring(sequencer);
    JoinWorker(sequencer);
}

void PlayWorker(Sequencer& sequencer) {
    StopMeasuring(sequencer);
    JoinWorker(sequencer);
    PlayRun(sequencer, sequencer.transport.Begin());
}

void ContinueWorker(Sequencer& sequencer) {
    StopMeasuring(sequencer);
    JoinWorker(sequencer);
    ContinueRun(sequencer, sequencer.transport.Begin());
}

int64_t LengthMicros(Sequencer& sequencer) {
    return sequencer.lengthMicros.load(std::memory_order_acquire);
}

int64_t WaitForLength(Sequencer& sequencer) {
    // The measurer ends on its own once it has read the song.
    sequencer.measurer.Wait();
    return LengthMicros(sequencer);
}

int64_t ElapsedMicros(Sequencer& sequencer) {
    const int64_t length = LengthMicros(sequencer);
    RunStart start;
    if (!sequencer.transport.Sounding(start))
        return std::clamp<int64_t>(sequencer.continueMicros.load(std::memory_order_acquire), 0,
                                   std::max<int64_t>(length, 0));
    QueueTarget& target = sequencer.target;
    const double now = target.Now();
    int64_t from;
    double since;
    const mpu::SoundedPosition sounded = target.Sounded();
    if (sounded.sequence != 0) {
        from = sounded.songMicros;
        since = now - sounded.soundedAt;
    } else {
        from = start.songMicros;
        since = now - start.clock;
    }
    const int64_t elapsed = from + static_cast<int64_t>(std::llround(std::max(since, 0.0) * 1e6));
    return std::clamp<int64_t>(elapsed, 0, std::max<int64_t>(length, 0));
}

void SeekCommand(Sequencer& sequencer, int64_t songMicros) {
    const int64_t length = LengthMicros(sequencer);
    const int64_t target = std::clamp<int64_t>(songMicros, 0, std::max<int64_t>(length, 0));
    // Playing to the listener: also while the song's last events sound.
    const bool wasPlaying = StopRun(sequencer, true);
    JoinWorker(sequencer);
    sequencer.continuePoint = SongPosition{false, 0, target};
    sequencer.continueMicros.store(target, std::memory_order_release);
    if (sequencer.songFile == nullptr) return;
    sequencer.transport.AllowContinue();
    if (wasPlaying) StartWorker(sequencer, ContinueRun);
}

bool WorkerRunning(Sequencer& sequencer) {
    return sequencer.worker.Running();
}

}  // namespace sequencer

#include "sequencer/playback_control.h"

#include <algorithm>
#include <cmath>

#include "sequencer/sequencer_state.h"
#include "sequencer/worker_steps.h"

namespace sequencer {

namespace {

bool IsPlaying(const Sequencer& sequencer) {
    return sequencer.playing.load(std::memory_order_acquire) != 0;
}

// The queue takes song entries again only from a worker, once the stop has been carried out:
// the main thread may not wait for that.
void JoinWorker(Sequencer& sequencer) {
    sequencer.worker.Wait();
}

// A queue that does not stop the song by itself: a flush frees the room a producer may be
// waiting for, so the worker sees the cleared flag after one more event (long waits are cut
// meanwhile) and is joined; then the queue is flushed again (the worker's last event with it)
// and silenced. For Open and close (silence false) the queued entries play out, as they always
// did there.
void StopWithTheWorker(Sequencer& sequencer, bool silence, bool wasSounding) {
    QueueTarget& target = sequencer.target;
    target.CutLongWaits(true);
    if (silence && sequencer.worker.Running()) target.FlushQueue();
    sequencer.worker.Wait();
    target.CutLongWaits(false);
    if (silence) {
        target.FlushQueue();
        target.SustainOff();
        target.AllNotesOff();
    }
    // The device may still play the event it holds: what has sounded is read when Continue
    // comes.
    if (wasSounding && target.KnowsSounded()) sequencer.continueFromSounded = true;
}

// Clears Playing and stops the song, noting when, and where the song stood then.
void StopSong(Sequencer& sequencer, bool silence) {
    const int64_t elapsed = ElapsedMicros(sequencer);
    const bool wasSounding = sequencer.sounding.load(std::memory_order_acquire);
    sequencer.playing.store(0, std::memory_order_release);
    sequencer.runActive.store(false, std::memory_order_release);
    sequencer.stopAt.store(sequencer.target.Now(), std::memory_order_release);
    sequencer.stopCount.fetch_add(1, std::memory_order_acq_rel);
    // What the display shows until the exact point is known.
    if (wasSounding) sequencer.continueMicros.store(elapsed, std::memory_order_release);
    if (sequencer.target.StopsOnItsOwn()) {
        sequencer.target.StopSong();
        sequencer.stopsDone.fetch_add(1, std::memory_order_seq_cst);
    } else {
        StopWithTheWorker(sequencer, silence, wasSounding);
    }
}

// A worker whose run is over (its song's last entry handed to the device, or stopped already)
// only has its end to announce: a stop now would drop the event the device still holds, the
// song's last, which has not sounded yet.
bool RunGoesOn(Sequencer& sequencer) {
    return sequencer.worker.Running() && sequencer.runActive.load(std::memory_order_acquire);
}

// Joins the previous worker, stopping whatever it still sends (a song's last entries).
void EndPreviousWorker(Sequencer& sequencer) {
    if (RunGoesOn(sequencer)) StopSong(sequencer, true);
    JoinWorker(sequencer);
}

void StartWorker(Sequencer& sequencer, void (*body)(Sequencer&)) {
    // Joined here, so that the worker (which joins it when run directly) never joins it at the
    // same time as this thread.
    StopMeasuring(sequencer);
    EndPreviousWorker(sequencer);
    sequencer.playing.store(1, std::memory_order_release);
    sequencer.runActive.store(true, std::memory_order_release);
    const uint64_t stops = sequencer.stopsDone.load(std::memory_order_seq_cst);
    sequencer.runStops = stops;
    if (!sequencer.worker.Create([&sequencer, body, stops] {
            body(sequencer);
            // A stop during the run, however late, is carried out before entries are taken
            // again (entries taken earlier could go with it).
            if (sequencer.target.StopsOnItsOwn() &&
                sequencer.stopsDone.load(std::memory_order_seq_cst) != stops) {
                sequencer.target.WaitStopSettled();
                sequencer.target.AcceptSongEntries();
            }
        })) {
        sequencer.playing.store(0, std::memory_order_release);
        sequencer.runActive.store(false, std::memory_order_release);
        sequencer.announced.store(0, std::memory_order_release);
        if (sequencer.post) sequencer.post(UM_PLAYBACK_ENDED);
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
    sequencer.continueFromSounded = false;
    sequencer.continueMicros.store(0, std::memory_order_release);
    if (file == nullptr) return;
    sequencer.measuring.store(1, std::memory_order_release);
    if (!sequencer.measurer.Create([&sequencer] { MeasureWorker(sequencer); }))
        sequencer.measuring.store(0, std::memory_order_release);
}

std::atomic<int>& Playing(Sequencer& sequencer) {
    return sequencer.playing;
}
std::atomic<int>& SongEnded(Sequencer& sequencer) {
    return sequencer.songEnded;
}
std::atomic<uint16_t>& FilterFlags(Sequencer& sequencer) {
    return sequencer.filterFlags;
}

void PlayCommand(Sequencer& sequencer) {
    // Play and Continue are offered only while no run is playing; one that arrives anyway
    // (an accelerator) is ignored.
    if (IsPlaying(sequencer)) return;
    StartWorker(sequencer, PlayWorker);
}

void ContinueCommand(Sequencer& sequencer) {
    if (IsPlaying(sequencer)) return;
    StartWorker(sequencer, ContinueWorker);
}

void StopCommand(Sequencer& sequencer) {
    StopSong(sequencer, true);
}

void StopWorkerAndWait(Sequencer& sequencer) {
    if (RunGoesOn(sequencer)) StopSong(sequencer, false);
    StopMeasuring(sequencer);
    JoinWorker(sequencer);
}

int64_t LengthMicros(Sequencer& sequencer) {
    return sequencer.lengthMicros.load(std::memory_order_acquire);
}

int64_t ElapsedMicros(Sequencer& sequencer) {
    const int64_t length = LengthMicros(sequencer);
    if (!sequencer.sounding.load(std::memory_order_acquire))
        return std::clamp<int64_t>(sequencer.continueMicros.load(std::memory_order_acquire), 0,
                                   std::max<int64_t>(length, 0));
    QueueTarget& target = sequencer.target;
    const double now = target.Now();
    int64_t from;
    double since;
    const mpu::SoundedPosition sounded =
        target.KnowsSounded() ? target.Sounded() : mpu::SoundedPosition{};
    if (sounded.sequence != 0) {
        from = sounded.songMicros;
        since = now - sounded.soundedAt;
    } else {
        from = sequencer.runStartMicros.load(std::memory_order_relaxed);
        since = now - sequencer.runStartClock.load(std::memory_order_relaxed);
    }
    const int64_t elapsed = from + static_cast<int64_t>(std::llround(std::max(since, 0.0) * 1e6));
    return std::clamp<int64_t>(elapsed, 0, std::max<int64_t>(length, 0));
}

void SeekCommand(Sequencer& sequencer, int64_t songMicros) {
    const int64_t length = LengthMicros(sequencer);
    const int64_t target = std::clamp<int64_t>(songMicros, 0, std::max<int64_t>(length, 0));
    // Playing to the listener: also while the song's last entries go out.
    const bool wasPlaying = sequencer.runActive.load(std::memory_order_acquire);
    if (wasPlaying) sequencer.restarting.store(true, std::memory_order_release);
    EndPreviousWorker(sequencer);
    sequencer.continuePoint = SongPosition{false, 0, target};
    sequencer.continueFromSounded = false;
    sequencer.continueMicros.store(target, std::memory_order_release);
    if (sequencer.songFile == nullptr) {
        sequencer.restarting.store(false, std::memory_order_release);
        return;
    }
    sequencer.songEnded.store(0, std::memory_order_release);
    if (wasPlaying) StartWorker(sequencer, ContinueWorker);
}

bool WorkerRunning(Sequencer& sequencer) {
    return sequencer.worker.Running();
}

}  // namespace sequencer

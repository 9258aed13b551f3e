// Where playback stands: one state that the commands (main thread), the worker and the position
// display share, read and changed only through the calls below, under one lock.
//
// A run is the worker's playing of the song for one Play, Continue or jump while playing. Each
// run has a generation of its own, and the worker hands it back with every call, so a worker only
// ever moves its own run on: once Stop has ended a run, or a jump has replaced it, nothing its
// worker does afterwards can make it play again or end a later one. The merger polls GoOn()
// without the lock, before every event.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace sequencer {

class QueueTarget;

// Where a run began to sound: what the display counts from until its first event has sounded.
struct RunStart {
    int64_t songMicros = 0;
    double clock = 0;       // the queue clock then, in seconds
    uint64_t sequence = 0;  // the merge's place then
};

// How a run's worker found it over.
enum class RunOutcome {
    PlayedOut,    // every event queued and sounded
    Refused,      // the song could not be loaded: nothing is left to continue
    Interrupted,  // loading, the chase or the merge was stopped, or the worker did not start
};

// What the worker does once its run is over.
struct RunEnd {
    bool stopped = false;  // a Stop (or a jump) ended it first: the queue has been asked to stop
    bool announce = true;  // post "ended"; not for a run a jump replaced, whose successor goes on
};

class Transport {
  public:
    // Stops are asked of target, which must outlive the transport.
    explicit Transport(QueueTarget& target) : target_(target) {}
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;

    // --- Any thread. ---
    // A run is wanted: from Play, Continue or a jump while playing until Stop or until the song's
    // last event has sounded.
    bool Playing() const;
    // Nothing is left to continue: no run has stopped part way since the song was given, or the
    // last one played the song to its end. Continue is offered only while it is false.
    bool SongEnded() const;
    // True while the run queues the song (the display follows what has sounded); start is where
    // it began.
    bool Sounding(RunStart& start) const;
    bool Sounding() const;
    // Set while the current run is wanted; the worker's loading, chase and merge poll it.
    const std::atomic<int>& GoOn() const { return goOn_; }

    // --- The main thread. ---
    // A new run (Play, Continue, a jump's) with a worker for it: returns its generation.
    uint64_t Begin();
    // Ends the run that is wanted, if one is, and returns whether one was. The queue is asked to
    // stop the song under the lock, after beforeStop, so a worker that finds its run stopped
    // knows it has been. now is the queue clock (the stop point counts from it); replaced: a
    // jump's run follows, and the ended run posts no "ended".
    bool Stop(double now, bool replaced, const std::function<void()>& beforeStop);
    // Stop with no run wanted: the queue ends what the song left sounding all the same. No run
    // queues, so the queue takes song entries again at once, or, while a worker is still finishing,
    // once that worker has seen the stop carried out.
    void StopIdle();
    // A jump while stopped: Continue goes on from the jump's target.
    void AllowContinue();
    // Another song (or none): nothing to continue.
    void ForgetContinue();

    // --- The worker, for its run. ---
    // Before the run queues its first song event: it sounds from start (while still wanted), and
    // has not played the song to its end.
    void StartSounding(uint64_t run, const RunStart& start);
    // True when "started" is to be posted: not while the run a jump replaced still stands
    // announced. From then on the run can be continued after a stop.
    bool Announce(uint64_t run);
    // The run is over.
    RunEnd Finish(uint64_t run, RunOutcome outcome);
    // The worker's last call (after Finish): true when a stop came meanwhile that it is to see
    // carried out before the queue takes song entries again.
    bool WorkerDone();
    // When the last Stop came (the queue clock), and where the last run began to sound.
    double StopTime() const;
    RunStart LastStart() const;

  private:
    enum class Phase { Idle, Starting, Sounding };

    QueueTarget& target_;
    mutable std::mutex mutex_;
    uint64_t run_ = 0;  // the generation of the latest run
    Phase phase_ = Phase::Idle;
    bool songEnded_ = true;
    bool announced_ = false;   // "started" posted, "ended" not yet
    uint64_t replaced_ = 0;    // the run a jump replaced
    bool workerBusy_ = false;  // from Begin until WorkerDone
    bool acceptOwed_ = false;  // a stop with no run wanted came while the worker finished
    double stopAt_ = 0;
    RunStart start_;
    std::atomic<int> goOn_{0};
};

}  // namespace sequencer

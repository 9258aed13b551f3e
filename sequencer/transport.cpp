/*
 * Keeps the playback state under one mutex and checks the run number a worker hands back before
 * letting it change the phase. A run goes through Begin, StartSounding, Finish and WorkerDone, and
 * Stop may cut in at any point before Finish.
 */
#include "sequencer/transport.h"

#include "sequencer/queue_target.h"

namespace sequencer {

bool Transport::Playing() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return phase_ != Phase::Idle;
}

bool Transport::SongEnded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return songEnded_;
}

bool Transport::Sounding(RunStart& start) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Filled in even when the result is false; it then holds the last recorded start.
    start = start_;
    return phase_ == Phase::Sounding;
}

bool Transport::Sounding() const {
    RunStart start;
    return Sounding(start);
}

uint64_t Transport::Begin() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++run_;
    phase_ = Phase::Starting;
    workerBusy_ = true;
    acceptOwed_ = false;
    goOn_.store(1, std::memory_order_release);
    return run_;
}

bool Transport::Stop(double now, bool replaced, const std::function<void()>& beforeStop) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (phase_ == Phase::Idle) return false;
    // The flag is cleared and the queue asked to stop within one locked section. Finish needs the
    // same lock, so a worker told that its run was stopped can rely on StopSong having been
    // called.
    goOn_.store(0, std::memory_order_release);
    if (beforeStop) beforeStop();
    target_.StopSong();
    phase_ = Phase::Idle;
    stopAt_ = now;
    if (replaced) replaced_ = run_;
    return true;
}

void Transport::StopIdle() {
    std::lock_guard<std::mutex> lock(mutex_);
    target_.StopSong();
    if (workerBusy_) {
        acceptOwed_ = true;
    } else {
        target_.AcceptSongEntries();
    }
}

void Transport::AllowContinue() {
    std::lock_guard<std::mutex> lock(mutex_);
    songEnded_ = false;
}

void Transport::ForgetContinue() {
    std::lock_guard<std::mutex> lock(mutex_);
    songEnded_ = true;
}

void Transport::StartSounding(uint64_t run, const RunStart& start) {
    std::lock_guard<std::mutex> lock(mutex_);
    start_ = start;
    // The start is kept even for a run already stopped, but only the current run, still in
    // Starting, may move on to Sounding.
    if (run != run_ || phase_ != Phase::Starting) return;
    phase_ = Phase::Sounding;
    songEnded_ = false;
}

bool Transport::Announce(uint64_t run) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (run != run_ || announced_) return false;
    announced_ = true;
    // A run the user has seen start can be stopped and continued from where it stands, also
    // before its first entry is queued.
    songEnded_ = false;
    return true;
}

RunEnd Transport::Finish(uint64_t run, RunOutcome outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
    RunEnd end;
    // A stopped run fails on the Idle phase, a replaced one on its older number.
    const bool wanted = run == run_ && phase_ != Phase::Idle;
    if (wanted) {
        phase_ = Phase::Idle;
        goOn_.store(0, std::memory_order_release);
        if (outcome == RunOutcome::PlayedOut) songEnded_ = true;
    } else {
        end.stopped = true;
    }
    if (outcome == RunOutcome::Refused) songEnded_ = true;
    // If run 4 was announced and a jump replaced it with run 5, Finish(4) leaves announced_ set,
    // Announce(5) returns false, and Finish(5) reports the end for both.
    end.announce = replaced_ != run;
    if (end.announce) announced_ = false;
    return end;
}

bool Transport::WorkerDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    workerBusy_ = false;
    // Taken and cleared under the same lock as workerBusy_, so a StopIdle either leaves the debt
    // for this call or finds the worker gone and accepts entries itself.
    const bool owed = acceptOwed_;
    acceptOwed_ = false;
    return owed;
}

double Transport::StopTime() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return stopAt_;
}

RunStart Transport::LastStart() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return start_;
}

}  // namespace sequencer

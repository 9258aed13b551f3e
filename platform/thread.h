// Threads in place of the kernel's create/wait/kill/priority calls.
//
// There is no forced kill: a thread that must end at once is asked to stop (RequestStop) and
// the objects it may block on (EventSemaphore, the device read) are cancelled by their owners,
// so the body returns at its next blocking point. Wait() joins.
#pragma once

#include <atomic>
#include <functional>
#include <thread>

namespace platform {

// The real-time priority of a time-critical thread: above every thread of the time-sharing
// class, and below the threads that must keep feeding the sound card while the MIDI threads are
// busy: the sound servers' (PulseAudio's at 5, JACK's at 10 and up, PipeWire's through RTKit at
// up to 20) and the synthesizer's audio driver (FluidSynth asks for 60).
constexpr int REAL_TIME_PRIORITY = 4;
// How the line on standard error begins when a time-critical thread gets no real-time priority.
constexpr const char* NO_REAL_TIME_NOTICE = "No real-time priority";

enum class ThreadPriority {
    Normal,
    // SCHED_FIFO at REAL_TIME_PRIORITY or, as the real-time limit allows, the highest below it.
    // When none can be had: the lowest niceness the process may take, and once in the process's
    // life one line on standard error that says so and which niceness the thread runs at. Never
    // fails the program: a refused request leaves the thread as it was.
    TimeCritical,
    // The lowest priority the thread can be raised from again: SCHED_IDLE when the process may
    // leave it afterwards (CAP_SYS_NICE, or an RLIMIT_NICE that covers the thread's niceness).
    // Otherwise the request is refused and the thread keeps its priority, since a drop that
    // cannot be undone would leave the thread starved for the rest of the run.
    Idle,
};

class Thread {
  public:
    Thread() = default;
    ~Thread();  // waits for a running body to end
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts body on a new thread. Returns false if the thread could not be created or one is
    // still running (a finished body that was not waited for is waited for first).
    bool Create(std::function<void()> body);
    // Blocks until the body has returned. Returns at once when no thread was created.
    void Wait();
    bool Exists() const { return thread_.joinable(); }
    // True while the body has not returned (it may still be joinable afterwards).
    bool Running() const { return running_.load(std::memory_order_acquire); }

    void RequestStop() { stopRequested_.store(true, std::memory_order_release); }
    bool StopRequested() const { return stopRequested_.load(std::memory_order_acquire); }

    // Best effort; returns whether the system accepted the request.
    bool SetPriority(ThreadPriority priority);

  private:
    std::thread thread_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<int> tid_{0};  // the kernel's id of the running thread, for setpriority
};

// Sets the calling thread's priority (used by a body on itself).
bool SetCurrentThreadPriority(ThreadPriority priority);

// The real-time priority a time-critical thread takes: REAL_TIME_PRIORITY, or the highest below
// it down to 1 that take (the system's answer to a request for it) grants; 0 when none is.
int TakeRealTimePriority(const std::function<bool(int priority)>& take);

}  // namespace platform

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

enum class ThreadPriority {
    Normal,
    // Tries SCHED_FIFO at the highest priority; falls back to the lowest niceness the process
    // may take. Never fails the program: a refused request leaves the thread as it was.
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

}  // namespace platform

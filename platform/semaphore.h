// Event and mutex semaphores with the kernel's semantics.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// An event semaphore that counts its posts: Post raises the count even when the semaphore is
// already posted, Reset returns the number of posts since the previous Reset and makes the
// semaphore unposted, Wait blocks while it is unposted.
//
// Cancel wakes every waiter, present and future, with false: the owner of a thread that must end
// at once cancels the semaphores the thread may block on.
class EventSemaphore {
  public:
    void Post();
    uint32_t Reset();
    // true once posted; false when cancelled.
    bool Wait();
    // Wait with a limit, for tests and for callers that must not block for ever: true when
    // posted within the timeout, false on timeout or when cancelled. Does not reset.
    bool WaitFor(std::chrono::milliseconds timeout);
    // The posts since the last Reset, without resetting.
    uint32_t PostCount() const;
    void Cancel();
    bool Cancelled() const;

  private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    uint32_t postCount_ = 0;
    bool cancelled_ = false;
};

// A mutex semaphore. Not recursive: the program never requests one it holds.
class MutexSemaphore {
  public:
    void Request() { mutex_.lock(); }
    void Release() { mutex_.unlock(); }
    // For std::lock_guard / std::unique_lock.
    void lock() { Request(); }
    void unlock() { Release(); }

  private:
    std::mutex mutex_;
};

}  // namespace platform

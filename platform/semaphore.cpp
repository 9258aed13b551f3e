/*
 * Guards a post count and a cancel flag with one mutex and wakes waiters through one condition
 * variable. Waiting leaves the count alone, so one post lets all waiters through until Reset.
 * Nothing here clears the cancel flag, so a cancelled semaphore stays cancelled.
 */
#include "platform/semaphore.h"

namespace platform {

void EventSemaphore::Post() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++postCount_;
    }
    posted_.notify_all();
}

uint32_t EventSemaphore::Reset() {
    std::lock_guard<std::mutex> lock(mutex_);
    const uint32_t count = postCount_;
    postCount_ = 0;
    return count;
}

bool EventSemaphore::Wait() {
    std::unique_lock<std::mutex> lock(mutex_);
    // The predicate covers spurious wake-ups and a post made before the wait began.
    posted_.wait(lock, [this] { return postCount_ > 0 || cancelled_; });
    return !cancelled_;
}

bool EventSemaphore::WaitFor(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(mutex_);
    posted_.wait_for(lock, timeout, [this] { return postCount_ > 0 || cancelled_; });
    // Cancellation wins over a pending post.
    return postCount_ > 0 && !cancelled_;
}

uint32_t EventSemaphore::PostCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return postCount_;
}

void EventSemaphore::Cancel() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cancelled_ = true;
    }
    posted_.notify_all();
}

bool EventSemaphore::Cancelled() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return cancelled_;
}

}  // namespace platform

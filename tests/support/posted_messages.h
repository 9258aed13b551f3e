// The messages a sequencer's workers post, collected from any thread, with waits for them. A
// fixture hands Poster() to the sequencer and keeps this alive longer than the sequencer.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

#include "tests/support/wait_until.h"

namespace testsupport {

class PostedMessages {
  public:
    std::function<void(int)> Poster() {
        return [this](int message) { Post(message); };
    }
    void Post(int message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        changed_.notify_all();
    }
    std::vector<int> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }
    // Forgets what has been posted, so the waits count from here.
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.clear();
    }
    // Until count messages in all have been posted.
    bool WaitForCount(size_t count, std::chrono::milliseconds limit = WaitLimit) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
    }
    // Until message has been posted count times.
    bool WaitFor(int message, size_t count, std::chrono::milliseconds limit = WaitLimit) const {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [&] {
            return static_cast<size_t>(std::count(messages_.begin(), messages_.end(), message)) >=
                   count;
        });
    }

  private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<int> messages_;
};

}  // namespace testsupport

// The player's stand-in for the main window's message queue: the workers post from their
// thread, the main thread takes the messages later in the order posted.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace player {

class MessageInbox {
  public:
    void Post(int message) {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(message);
        posted_.notify_one();
    }
    // The next message, or nothing when none came within the timeout.
    std::optional<int> WaitNext(std::chrono::milliseconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!posted_.wait_for(lock, timeout, [this] { return !messages_.empty(); })) return {};
        int message = messages_.front();
        messages_.pop_front();
        return message;
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<int> messages_;
};

}  // namespace player

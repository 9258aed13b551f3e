/*
 * One mutex guards both the message list and the note tracker, so a reader never finds a message
 * whose notes are not yet counted. Readers get copies, and each Send wakes the waiters.
 */
#include "tests/support/message_recorder.h"

#include <cstddef>

namespace testsupport {

void MessageRecorder::Send(const device::OutgoingMessage& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The clock is read under the lock, so with several senders the times still follow the
        // list's order.
        messages_.push_back(TimedMidiMessage{message.seconds,
                                             {message.bytes.begin(), message.bytes.end()},
                                             message.sentSeconds,
                                             clock_ != nullptr ? clock_->Now() : 0});
        notes_.Apply(message.bytes);
    }
    changed_.notify_all();
}

std::vector<TimedMidiMessage> MessageRecorder::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<TimedMidiMessage> MessageRecorder::MessagesFrom(size_t first) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // With 3 messages, first = 1 gives the last two; 3 or more gives none, as the range below
    // would be invalid past the end.
    if (first >= messages_.size()) return {};
    return {messages_.begin() + static_cast<std::ptrdiff_t>(first), messages_.end()};
}

size_t MessageRecorder::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

std::vector<std::pair<int, int>> MessageRecorder::SoundingNotes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_.SoundingNotes();
}

void MessageRecorder::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    notes_.Clear();
}

bool MessageRecorder::WaitUntil(
    const std::function<bool(const std::vector<TimedMidiMessage>&)>& condition,
    std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition runs with mutex_ held, so it must use the list it is given: calling this
    // recorder's methods would deadlock. It is checked before the first wait too.
    return changed_.wait_for(lock, timeout, [&] { return condition(messages_); });
}

}  // namespace testsupport

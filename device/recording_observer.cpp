/*
 * Keeps a copy of each message sent and feeds the same bytes to a note tracker, under one mutex,
 * so a test can read while the device still sends. Readers get copies, which later messages do not
 * change.
 */
#include "device/recording_observer.h"

#include <cstddef>

namespace device {

void RecordingObserver::Send(const OutgoingMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(TimedMidiMessage{
        message.seconds, {message.bytes.begin(), message.bytes.end()}, message.sentSeconds});
    notes_.Apply(message.bytes);
}

std::vector<TimedMidiMessage> RecordingObserver::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

std::vector<TimedMidiMessage> RecordingObserver::MessagesFrom(size_t first) const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Checked first because an iterator past the end is undefined; first equal to the size also
    // gives an empty result.
    if (first >= messages_.size()) return {};
    return {messages_.begin() + static_cast<std::ptrdiff_t>(first), messages_.end()};
}

size_t RecordingObserver::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

std::vector<std::pair<int, int>> RecordingObserver::SoundingNotes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return notes_.SoundingNotes();
}

void RecordingObserver::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
    notes_.Clear();
}

}  // namespace device

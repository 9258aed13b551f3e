#include "device/recording_observer.h"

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

#include "device/software_mpu401.h"

namespace device {

void RecordingObserver::OnMidi(const TimedMidiMessage& message) {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(message);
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

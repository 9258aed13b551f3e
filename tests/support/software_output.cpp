#include "tests/support/software_output.h"

#include "device/software_mpu401.h"
#include "midi/midi_bytes.h"
#include "midi/note_tracker.h"
#include "mpu/mpu_output.h"

namespace testsupport {

void HeardMessages::Send(const device::OutgoingMessage& message) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back(HeardMessage{
            {message.bytes.begin(), message.bytes.end()}, clock_.Now(), message.seconds});
    }
    changed_.notify_all();
}

std::vector<HeardMessage> HeardMessages::Messages() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_;
}

size_t HeardMessages::Count() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return messages_.size();
}

void HeardMessages::Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.clear();
}

bool HeardMessages::WaitUntil(
    const std::function<bool(const std::vector<HeardMessage>&)>& condition,
    std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return condition(messages_); });
}

SoftwareOutput::SoftwareOutput(ClockKind kind) {
    if (kind == ClockKind::Virtual)
        clock_ = std::make_shared<device::VirtualClock>();
    else
        clock_ = std::make_shared<device::RealClock>();
    heard_ = std::make_shared<HeardMessages>(*clock_);
    device::DeviceOptions options;
    options.output.kind = device::OutputKind::None;
    options.clock = clock_;
    options.observer = heard_;
    device::InstallSoftwareMpu401(options);
    output_->queue.clock = clock_.get();
    opened_ = mpu::OpenOutput(*output_);
    if (opened_) mpu::StartOutput(*output_);
}

SoftwareOutput::~SoftwareOutput() {
    mpu::CloseOutput(*output_);
}

bool IsSilence(const HeardMessage& message) {
    if (message.bytes.size() != 3 || message.bytes[2] != 0) return false;
    const uint8_t kind = midi::KindOf(message.bytes[0]);
    return kind == midi::KIND_NOTE_OFF ||
           (kind == midi::KIND_CONTROLLER && message.bytes[1] == midi::CC_SUSTAIN);
}

bool NothingSounding(const std::vector<HeardMessage>& heard) {
    midi::NoteTracker tracker;
    for (const HeardMessage& message : heard) tracker.Apply(message.bytes);
    return tracker.SoundingNotes().empty();
}

}  // namespace testsupport

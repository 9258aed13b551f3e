#include "tests/support/software_output.h"

#include "device/software_mpu401.h"
#include "midi/midi_bytes.h"
#include "mpu/mpu_output.h"
#include "outputs/midi_outputs.h"

namespace testsupport {

SoftwareOutput::SoftwareOutput(ClockKind kind) {
    if (kind == ClockKind::Virtual)
        clock_ = std::make_shared<device::VirtualClock>();
    else
        clock_ = std::make_shared<device::RealClock>();
    heard_ = std::make_shared<MessageRecorder>(*clock_);
    device::DeviceOptions options;
    options.output.kind = device::OutputKind::None;
    options.clock = clock_;
    options.observer = heard_;
    options.openOutputs = device::OpenMidiOutputs;
    device::InstallSoftwareMpu401(options);
    output_->queue.clock = clock_.get();
    opened_ = mpu::OpenOutput(*output_);
    if (opened_) mpu::StartOutput(*output_);
}

SoftwareOutput::~SoftwareOutput() {
    mpu::CloseOutput(*output_);
}

bool IsSilence(const TimedMidiMessage& message) {
    return message.bytes.size() == 3 && midi::KindOf(message.bytes[0]) == midi::KIND_CONTROLLER &&
           (message.bytes[1] == midi::CC_SUSTAIN || message.bytes[1] == midi::CC_ALL_NOTES_OFF) &&
           message.bytes[2] == 0;
}

}  // namespace testsupport

/*
 * Builds one clock and shares it between the message recorder, the device and the event queue,
 * then installs the device before opening and starting the output on it. The two helpers judge
 * recorded messages afterwards, one by a single message's bytes, the other by replaying the list
 * in order.
 */
#include "tests/support/software_output.h"

#include "device/software_mpu401.h"
#include "midi/midi_bytes.h"
#include "midi/note_tracker.h"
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
    // The queue gets a bare pointer; clock_ is declared before output_, so it is destroyed after
    // it.
    output_->queue.clock = clock_.get();
    opened_ = mpu::OpenOutput(*output_);
    if (opened_) mpu::StartOutput(*output_);
}

SoftwareOutput::~SoftwareOutput() {
    mpu::CloseOutput(*output_);
}

bool IsSilence(const TimedMidiMessage& message) {
    // A note-off with a release velocity fails here: 0x83 60 0 can pass, 0x83 60 64 cannot.
    if (message.bytes.size() != 3 || message.bytes[2] != 0) return false;
    const uint8_t kind = midi::KindOf(message.bytes[0]);
    return kind == midi::KIND_NOTE_OFF ||
           (kind == midi::KIND_CONTROLLER && message.bytes[1] == midi::CC_SUSTAIN);
}

bool NothingSounding(const std::vector<TimedMidiMessage>& heard) {
    midi::NoteTracker tracker;
    for (const TimedMidiMessage& message : heard) tracker.Apply(message.bytes);
    return tracker.SoundingNotes().empty();
}

}  // namespace testsupport

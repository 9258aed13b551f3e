// The MPU-401 output over the software MPU-401 with the null output, on a virtual or the real
// clock, and a record of every message the device sent with the clock time at which it sent it.
// The event queue stamps what has sounded on the same clock, so a test or a benchmark compares
// the queue's times with the device's directly. Tests and benchmarks that drive the queue
// themselves, without the sequencer, build it here.
//
// Installs the software MPU-401 under "MPU401" (replacing whatever was installed): one per process
// at a time.
#pragma once

#include <memory>

#include "device/device_clock.h"
#include "mpu/mpu_output.h"
#include "tests/support/message_recorder.h"

namespace testsupport {

enum class ClockKind { Virtual, Real };

class SoftwareOutput {
  public:
    // Opens and starts the output; Opened() says whether the device opened.
    explicit SoftwareOutput(ClockKind kind);
    ~SoftwareOutput();
    SoftwareOutput(const SoftwareOutput&) = delete;
    SoftwareOutput& operator=(const SoftwareOutput&) = delete;

    bool Opened() const { return opened_; }
    mpu::EventQueue& Queue() { return output_->queue; }
    const platform::Clock& Clock() const { return *clock_; }
    MessageRecorder& Heard() { return *heard_; }

  private:
    std::shared_ptr<device::DeviceClock> clock_;
    std::shared_ptr<MessageRecorder> heard_;
    std::unique_ptr<mpu::MpuOutput> output_ = std::make_unique<mpu::MpuOutput>();
    bool opened_ = false;
};

// The silence a stop sends: sustain off (controller 64, value 0) where the song's pedal is down
// and a note-off (status 0x8n) for each of its notes still down. The song's own releases go as
// note-ons of velocity 0, so a test song that lets no pedal go tells the two apart.
bool IsSilence(const TimedMidiMessage& message);
// Nothing that the messages started still sounds, by the note tracker's rules.
bool NothingSounding(const std::vector<TimedMidiMessage>& heard);

}  // namespace testsupport

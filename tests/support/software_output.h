// The MPU-401 output over the software MPU-401 with the null output, on a virtual or the real
// clock, and a record of every message the device sent with the clock time at which it sent it.
// The event queue stamps what has sounded on the same clock, so a test or a benchmark compares
// the queue's times with the device's directly. Tests and benchmarks that drive the queue
// themselves, without the sequencer, build it here.
//
// Installs the software MPU-401 under "MPU401" (replacing whatever was installed): one per process
// at a time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "device/device_clock.h"
#include "device/midi_output.h"
#include "mpu/mpu_output.h"

namespace testsupport {

struct HeardMessage {
    std::vector<uint8_t> bytes;
    double at = 0;   // the clock's time when the device sent it
    double due = 0;  // its place on the device's clock grid (at is later by the lateness)
};

class HeardMessages : public device::MidiOutput {
  public:
    explicit HeardMessages(const platform::Clock& clock) : clock_(clock) {}
    void Send(const device::OutgoingMessage& message) override;
    std::vector<HeardMessage> Messages() const;
    size_t Count() const;
    void Clear();
    // True once the messages satisfy condition, false after the timeout.
    bool WaitUntil(const std::function<bool(const std::vector<HeardMessage>&)>& condition,
                   std::chrono::milliseconds timeout) const;

  private:
    const platform::Clock& clock_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<HeardMessage> messages_;
};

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
    HeardMessages& Heard() { return *heard_; }

  private:
    std::shared_ptr<device::DeviceClock> clock_;
    std::shared_ptr<HeardMessages> heard_;
    std::unique_ptr<mpu::MpuOutput> output_ = std::make_unique<mpu::MpuOutput>();
    bool opened_ = false;
};

// The silence a stop sends: sustain off (controller 64, value 0) where the song's pedal is down
// and a note-off (status 0x8n) for each of its notes still down. The song's own releases go as
// note-ons of velocity 0, so a test song that lets no pedal go tells the two apart.
bool IsSilence(const HeardMessage& message);
// Nothing that the messages started still sounds, by the note tracker's rules.
bool NothingSounding(const std::vector<HeardMessage>& heard);

}  // namespace testsupport

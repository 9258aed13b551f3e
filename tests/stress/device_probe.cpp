/*
 * Puts every control call, read and write meant for the software MPU-401 through a shared
 * DeviceProbe first. The wrapper asks the probe for a decision, waits out its delay, then either
 * returns the chosen failure code or passes the call on and records what succeeded. For a failure
 * that the program is to report, it also leaves the matching error line with the probe. The
 * installed factory hands the same probe to each device it opens, so writes, counts and lines add
 * up over successive opens.
 */
#include "tests/stress/device_probe.h"

#include <condition_variable>
#include <cstdio>

#include "device/device_clock.h"
#include "device/device_options.h"
#include "device/midi_output.h"
#include "device/software_mpu401_device.h"
#include "mpu/mpu_device.h"
#include "outputs/midi_outputs.h"
#include "protocol/mpu401_protocol.h"

namespace stress {
namespace {

// Codes a driver gives for a call it could not carry out. 0xFF07 is left out on purpose: from a
// write it means that no request is open, which is not a fault but a statement about the device.
constexpr uint32_t FailureCodes[] = {mpu::MPU_ERROR_COMMAND_TIMEOUT, mpu::MPU_ERROR_NO_ACK};

// Tests compare this text with the error stream, so the prefix and the operation name must match
// the program's own wording exactly.
std::string Line(const char* operation, uint32_t code) {
    return std::string("Internal error (") + operation + "): " + mpu::MPUErrorText(code);
}

// The commands the program sends outside command entries (start-up, the pause around every
// command entry, close); their results are ignored, so their failures print nothing.
bool IsHousekeepingCommand(uint32_t command) {
    switch (command) {
        case mpu::MPU_CMD_STOP_PLAY:
        case mpu::MPU_CMD_START_PLAY:
        case mpu::MPU_CMD_CLEAR_PLAY_COUNTERS:
        case mpu::MPU_CMD_CLEAR_PLAY_MAP:
        case mpu::MPU_CMD_ACTIVE_TRACKS:
        case mpu::MPU_CMD_RESET:
            return true;
        default:
            return false;
    }
}

class ProbedDevice final : public platform::CharDevice {
  public:
    ProbedDevice(std::unique_ptr<platform::CharDevice> inner, std::shared_ptr<DeviceProbe> probe,
                 std::shared_ptr<testsupport::MessageRecorder> observer)
        : inner_(std::move(inner)), probe_(std::move(probe)), observer_(std::move(observer)) {}

    uint32_t Control(uint32_t category, uint32_t function, void* parameter, uint32_t parameterMax,
                     uint32_t* parameterLength, void* data, uint32_t dataMax,
                     uint32_t* dataLength) override {
        const DeviceProbe::Decision decision = Decide(DeviceProbe::Call::Control);
        if (decision.failure != 0) {
            // A failed call of another category is still counted by the probe, but no line is
            // expected for it.
            if (category == mpu::MPU_CATEGORY_COMMAND && !IsHousekeepingCommand(function)) {
                // A null pointer, a null length or a length of 0 makes it a plain command, which
                // is reported under the other name.
                const bool withData =
                    parameter != nullptr && parameterLength != nullptr && *parameterLength > 0;
                probe_->ExpectLine(
                    Line(withData ? "MPUSendCommandData" : "MPUSendCommand", decision.failure));
            }
            return decision.failure;
        }
        const uint32_t result = inner_->Control(category, function, parameter, parameterMax,
                                                parameterLength, data, dataMax, dataLength);
        // The probe's device speaks the MPU-401's own protocol, one 0xF8 per request, also in
        // virtual time: a long wait is then the traffic that these runs fault and watch.
        if (result == 0 && category == mpu::MPU_CATEGORY_DRIVER &&
            function == mpu::MPU_DRIVER_INFO && parameter != nullptr)
            static_cast<uint8_t*>(parameter)[mpu::MPU_INFO_FEATURES] = 0;
        // Counted after the inner call has returned, so messages played during that call are
        // included. A clear that failed adds no entry.
        if (result == 0 && category == mpu::MPU_CATEGORY_COMMAND &&
            function == mpu::MPU_CMD_CLEAR_PLAY_COUNTERS && observer_)
            probe_->RecordCounterClear(observer_->Count());
        return result;
    }

    uint32_t Read(void* buffer, uint32_t count, uint32_t* transferred) override {
        const DeviceProbe::Decision decision = Decide(DeviceProbe::Call::Read);
        if (decision.failure != 0) {
            // The wait for a request reads one byte at a time; the pause's discarding read is
            // longer and its result is ignored.
            if (count == 1) probe_->ExpectLine(Line("RTS", decision.failure));
            *transferred = 0;
            return decision.failure;
        }
        return inner_->Read(buffer, count, transferred);
    }

    uint32_t Write(const void* buffer, uint32_t count, uint32_t* transferred) override {
        const auto* bytes = static_cast<const uint8_t*>(buffer);
        const DeviceProbe::Decision decision = Decide(DeviceProbe::Call::Write);
        if (decision.failure != 0) {
            // The data end mark is the one write whose failure owes no line. Testing count first
            // keeps an empty write from reading the buffer.
            const bool dataEnd = count == 1 && bytes[0] == mpu::MPU_MARK_DATA_END;
            if (!dataEnd) probe_->ExpectLine(Line("MPUSendData", decision.failure));
            *transferred = 0;
            return decision.failure;
        }
        const uint32_t result = inner_->Write(buffer, count, transferred);
        // Recorded only once the device has accepted the bytes, so the observer may hear them
        // before Writes() lists them.
        if (result == 0) probe_->RecordWrite(bytes, count);
        return result;
    }

    void Interrupt() override {
        {
            // Setting the flag under the lock keeps a waiter in Decide from missing it between
            // testing the flag and going to sleep.
            std::lock_guard<std::mutex> lock(mutex_);
            interrupted_ = true;
        }
        wake_.notify_all();
        // The call may be blocked in the inner device rather than in the delay, so both are
        // interrupted.
        inner_->Interrupt();
    }
    void Wake() override { inner_->Wake(); }

  private:
    // Holds the call up as decided; an Interrupt cuts the delay short.
    DeviceProbe::Decision Decide(DeviceProbe::Call call) {
        const DeviceProbe::Decision decision = probe_->Decide(call);
        if (decision.delay.count() > 0) {
            // The probe has released its own mutex by now, so a long delay does not keep tests
            // from reading the records.
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait_for(lock, decision.delay, [this] { return interrupted_; });
        }
        return decision;
    }

    std::unique_ptr<platform::CharDevice> inner_;
    std::shared_ptr<DeviceProbe> probe_;
    std::shared_ptr<testsupport::MessageRecorder> observer_;
    std::mutex mutex_;
    std::condition_variable wake_;
    // Guarded by mutex_ and not reset once set: later delays on this device end at once, though
    // their failures still apply.
    bool interrupted_ = false;
};

}  // namespace

// Draws the failure and the delay independently, so one call can be held up and then fail, which
// adds to two counters. With faults off it returns before drawing, leaving the random sequence
// where it was.
DeviceProbe::Decision DeviceProbe::Decide(Call call) {
    Decision decision;
    if (!faultsEnabled_.load()) return decision;
    std::lock_guard<std::mutex> lock(mutex_);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    const double failure = call == Call::Control ? plan_.controlFailure
                           : call == Call::Read  ? plan_.readFailure
                                                 : plan_.writeFailure;
    // The draw lies in [0, 1), so with the strict comparison a chance of 0 never fails a call.
    if (chance(random_) < failure) {
        decision.failure = FailureCodes[random_() % std::size(FailureCodes)];
        uint64_t& count = call == Call::Control ? counts_.failedControls
                          : call == Call::Read  ? counts_.failedReads
                                                : counts_.failedWrites;
        ++count;
    }
    // The test for a positive longest delay also protects the remainder below from a division by
    // zero.
    if (plan_.longestDelay.count() > 0 && chance(random_) < plan_.delay) {
        // The result runs from 1 to longestDelay: with 500, a draw of 1200 leaves 200 and gives
        // 201 microseconds.
        decision.delay = std::chrono::microseconds(
            1 +
            static_cast<int64_t>(random_() % static_cast<uint64_t>(plan_.longestDelay.count())));
        ++counts_.delays;
    }
    return decision;
}

void DeviceProbe::RecordWrite(const uint8_t* bytes, uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex_);
    writes_.emplace_back(bytes, bytes + count);
}

void DeviceProbe::RecordCounterClear(size_t messages) {
    std::lock_guard<std::mutex> lock(mutex_);
    counterClears_.push_back(messages);
}

std::vector<size_t> DeviceProbe::CounterClears() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counterClears_;
}

// Called after Decide has counted the failure and waited out any delay, so Injected() can briefly
// be ahead of the expected lines.
void DeviceProbe::ExpectLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    expectedLines_.push_back(line);
}

// Returns a copy made under the lock, so a test can walk it while the output thread goes on
// appending.
std::vector<std::vector<uint8_t>> DeviceProbe::Writes() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_;
}

size_t DeviceProbe::WriteCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return writes_.size();
}

FaultCounts DeviceProbe::Injected() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return counts_;
}

std::vector<std::string> DeviceProbe::ExpectedErrorLines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return expectedLines_;
}

// The factory holds its own references to probe and observer, so both live at least as long as it
// does.
void InstallProbedSoftwareMpu401(std::shared_ptr<DeviceProbe> probe,
                                 std::shared_ptr<testsupport::MessageRecorder> observer) {
    platform::InstallDevice(
        mpu::MPU_DEVICE_NAME, [probe, observer]() -> std::unique_ptr<platform::CharDevice> {
            device::DeviceOptions options;
            options.output.kind = device::OutputKind::None;
            // The wrapper gets this same recorder, which is why its count at a counter clear is a
            // position among the played messages.
            options.observer = observer;
            std::string error;
            std::unique_ptr<device::MidiOutput> output = device::OpenMidiOutputs(options, &error);
            // Without an output there is no device: the reason goes to standard error and the
            // factory returns null.
            if (!output) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return nullptr;
            }
            auto inner = std::make_unique<device::SoftwareMpu401>(
                std::make_shared<device::VirtualClock>(), std::move(output));
            return std::make_unique<ProbedDevice>(std::move(inner), probe, observer);
        });
}

}  // namespace stress

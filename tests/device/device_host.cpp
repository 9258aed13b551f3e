/*
 * Each host call becomes one platform device call on the single handle opened by the constructor,
 * and the device's code goes back to the test unchanged. Start must come before the first Answer,
 * which waits for a request byte and then writes its data. The watchdog runs a second thread that
 * shares its deadline and flags with the test thread under one mutex, and breaks a stuck wait by
 * interrupting the handle. The timeline helpers at the end compare and print what the observer
 * recorded.
 */
#include "device_host.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "device/software_mpu401.h"
#include "outputs/midi_outputs.h"
#include "protocol/mpu401_protocol.h"

namespace devicetest {

// The device shares the clock and observer with this setup, so a test moves time and reads the
// messages through its own copies of the pointers.
device::DeviceOptions VirtualSetup::Options(const std::string& output) const {
    device::DeviceOptions options;
    device::ApplyOutputText(options, output);
    options.clock = clock;
    options.observer = observer;
    return options;
}

// The callback reads handle_ when it fires, not here, so it sees the handle opened further down.
DeviceHost::DeviceHost(const device::DeviceOptions& options)
    : watchdog_([this] { platform::DeviceInterrupt(handle_); }) {
    device::DeviceOptions withOutputs = options;
    // Outputs supplied by the test are kept; the real ones are only the default.
    if (!withOutputs.openOutputs) withOutputs.openOutputs = device::OpenMidiOutputs;
    device::InstallSoftwareMpu401(withOutputs);
    if (platform::DeviceOpen(mpu::MPU_DEVICE_NAME, &handle_) != platform::DEVICE_OK) {
        handle_ = nullptr;
        return;
    }
    EXPECT_EQ(SetControl(1), 0u);
    uint32_t length = sizeof info_;
    EXPECT_EQ(platform::DeviceControl(handle_, mpu::MPU_CATEGORY_DRIVER, mpu::MPU_DRIVER_INFO,
                                      info_, sizeof info_, &length, nullptr, 0, nullptr),
              0u);
}

DeviceHost::~DeviceHost() {
    Close();
}

uint32_t DeviceHost::Command(uint8_t command) {
    return platform::DeviceControl(handle_, mpu::MPU_CATEGORY_COMMAND, command, nullptr, 0, nullptr,
                                   nullptr, 0, nullptr);
}

uint32_t DeviceHost::CommandData(uint8_t command, const Bytes& data) {
    Bytes parameter = data;
    uint32_t parameterLength = static_cast<uint32_t>(parameter.size());
    // The length travels low byte first: 300 bytes give 0x2C, 0x01.
    uint8_t count[2] = {static_cast<uint8_t>(data.size()), static_cast<uint8_t>(data.size() >> 8)};
    uint32_t countLength = 2;
    return platform::DeviceControl(handle_, mpu::MPU_CATEGORY_COMMAND, command, parameter.data(),
                                   parameterLength, &parameterLength, count, 2, &countLength);
}

uint32_t DeviceHost::SetControl(uint16_t value) {
    uint8_t packet[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
    uint32_t length = 2;
    return platform::DeviceControl(handle_, mpu::MPU_CATEGORY_DRIVER, mpu::MPU_DRIVER_SET_CONTROL,
                                   packet, 2, &length, nullptr, 0, nullptr);
}

uint32_t DeviceHost::Write(const Bytes& bytes) {
    uint32_t transferred = 0;
    return platform::DeviceWrite(handle_, bytes.data(), static_cast<uint32_t>(bytes.size()),
                                 &transferred);
}

Bytes DeviceHost::Read(uint32_t count, uint32_t* result) {
    Bytes buffer(count);
    uint32_t transferred = 0;
    const uint32_t code = platform::DeviceRead(handle_, buffer.data(), count, &transferred);
    if (result != nullptr) *result = code;
    // Cut to what arrived, so an empty result means that no byte was read.
    buffer.resize(transferred);
    return buffer;
}

void DeviceHost::Start() {
    EXPECT_EQ(CommandData(mpu::MPU_CMD_ACTIVE_TRACKS, {0x01}), 0u);
    EXPECT_EQ(Command(mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
    EXPECT_EQ(Command(mpu::MPU_CMD_START_PLAY), 0u);
}

bool DeviceHost::WaitForRequest(std::chrono::milliseconds timeout) {
    // Armed once, before the first read: the timeout bounds the whole wait, however many lower
    // bytes are skipped.
    watchdog_.Arm(timeout);
    bool requested = false;
    for (;;) {
        uint32_t result = 0;
        const Bytes byte = Read(1, &result);
        if (result != 0) break;
        if (!byte.empty() && byte[0] >= 0xF0) {
            requested = true;
            break;
        }
    }
    // Reached on every way out of the loop, since a deadline left armed would interrupt some later
    // read.
    if (watchdog_.Disarm()) {
        ADD_FAILURE() << "no request from the device within " << timeout.count() << " ms";
    }
    return requested;
}

Watchdog::Watchdog(std::function<void()> onTimeout)
    : onTimeout_(std::move(onTimeout)), thread_([this] { Run(); }) {}

Watchdog::~Watchdog() {
    {
        // Set under the lock so that Run cannot miss it between its check and its wait.
        std::lock_guard<std::mutex> lock(mutex_);
        quit_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void Watchdog::Arm(std::chrono::milliseconds timeout) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        deadline_ = std::chrono::steady_clock::now() + timeout;
        fired_ = false;
    }
    changed_.notify_all();
}

bool Watchdog::Disarm() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Needs no notify: if Run wakes at the old deadline, it finds none set and waits again.
    deadline_.reset();
    return fired_;
}

void Watchdog::Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    // Each wake-up checks everything afresh, so a spurious one or a new deadline needs no special
    // case.
    while (!quit_) {
        if (!deadline_) {
            changed_.wait(lock);
        } else if (std::chrono::steady_clock::now() < *deadline_) {
            changed_.wait_until(lock, *deadline_);
        } else {
            deadline_.reset();
            fired_ = true;
            // Runs with mutex_ held, so the callback must not call Arm or Disarm. In return,
            // Disarm waits for a callback under way, and no interrupt comes after it.
            onTimeout_();
        }
    }
}

uint32_t DeviceHost::Answer(const Bytes& bytes) {
    // Nothing is written when no request came; this value stands in for the write's code.
    if (!WaitForRequest()) return 0xFFFFFFFF;
    return Write(bytes);
}

uint32_t DeviceHost::PausedCommand(uint8_t command, const Bytes& data) {
    EXPECT_EQ(Write({mpu::MPU_MARK_DATA_END}), 0u);
    EXPECT_EQ(Command(mpu::MPU_CMD_STOP_PLAY), 0u);
    EXPECT_EQ(SetControl(0), 0u);
    uint32_t readResult = 1;
    // Throws away up to 20 pending bytes, a request among them; the device asks again after the
    // restart.
    Read(20, &readResult);
    EXPECT_EQ(readResult, 0u);
    EXPECT_EQ(SetControl(1), 0u);
    const uint32_t result = data.empty() ? Command(command) : CommandData(command, data);
    EXPECT_EQ(Command(mpu::MPU_CMD_START_PLAY), 0u);
    return result;
}

void DeviceHost::Close() {
    // Makes a repeated close, or one after a failed open, do nothing.
    if (handle_ == nullptr) return;
    Command(mpu::MPU_CMD_RESET);
    CloseWithoutReset();
}

void DeviceHost::CloseWithoutReset() {
    if (handle_ == nullptr) return;
    platform::DeviceClose(handle_);
    handle_ = nullptr;
}

void ExpectTimeline(const std::vector<testsupport::TimedMidiMessage>& actual,
                    const std::vector<At>& expected) {
    // Stops here on a size mismatch, before the loop could index past the shorter list.
    ASSERT_EQ(actual.size(), expected.size()) << Describe(actual);
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].seconds, expected[i].seconds, 1e-9) << "message " << i;
        EXPECT_EQ(actual[i].bytes, expected[i].bytes) << "message " << i;
    }
}

std::string Describe(const std::vector<testsupport::TimedMidiMessage>& messages) {
    std::string text;
    char item[16];
    for (const auto& message : messages) {
        // A line reads like "0.100000 80 3C 00".
        std::snprintf(item, sizeof item, "%.6f", message.seconds);
        text += item;
        for (uint8_t byte : message.bytes) {
            std::snprintf(item, sizeof item, " %02X", byte);
            text += item;
        }
        text += "\n";
    }
    return text;
}

}  // namespace devicetest

// Drives the software MPU-401 through the platform device calls with the program's own traffic:
// the open, the start, answers to requests, the pause around every command, the close. Every
// blocking read is bounded: a read that finds no request within the timeout interrupts the
// device and fails the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "device/device_clock.h"
#include "device/device_options.h"
#include "platform/char_device.h"
#include "tests/support/message_recorder.h"

namespace devicetest {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t FF03 = 0xFF03;
constexpr uint32_t FF06 = 0xFF06;
constexpr uint32_t FF07 = 0xFF07;

// Options for a virtual-time device with a null output, seen by a recording observer.
struct VirtualSetup {
    std::shared_ptr<device::VirtualClock> clock = std::make_shared<device::VirtualClock>();
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    device::DeviceOptions Options(const std::string& output = "null") const;
};

// Calls onTimeout on its own thread when an armed deadline passes before Disarm.
class Watchdog {
  public:
    explicit Watchdog(std::function<void()> onTimeout);
    ~Watchdog();
    void Arm(std::chrono::milliseconds timeout);
    bool Disarm();  // true when it fired

  private:
    void Run();

    std::function<void()> onTimeout_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<std::chrono::steady_clock::time_point> deadline_;
    bool fired_ = false;
    bool quit_ = false;
    std::thread thread_;
};

class DeviceHost {
  public:
    // Installs the device with these options and opens it as the program does (control value 1,
    // then the information block). Check Opened() when the open may fail.
    explicit DeviceHost(const device::DeviceOptions& options);
    ~DeviceHost();  // closes as the program does, if still open
    DeviceHost(const DeviceHost&) = delete;
    DeviceHost& operator=(const DeviceHost&) = delete;

    bool Opened() const { return handle_ != nullptr; }
    platform::DeviceHandle Handle() const { return handle_; }
    const uint8_t* Info() const { return info_; }

    uint32_t Command(uint8_t command);
    uint32_t CommandData(uint8_t command, const Bytes& data);
    uint32_t SetControl(uint16_t value);
    uint32_t Write(const Bytes& bytes);
    // A read of up to count bytes; *result gets the call's code.
    Bytes Read(uint32_t count, uint32_t* result = nullptr);

    // 0xEC with track 1, 0xB8, 0x0A.
    void Start();
    // Waits (bounded) for a request byte of 0xF0 or above, skipping lower bytes.
    bool WaitForRequest(std::chrono::milliseconds timeout = std::chrono::seconds(2));
    // A request, then one write of the answer; returns the write's code.
    uint32_t Answer(const Bytes& bytes);
    // The pause around a command entry, with the command's data when it has any.
    uint32_t PausedCommand(uint8_t command, const Bytes& data = {});
    // 0xFF, then the close.
    void Close();
    // The close alone, as after a host that never reset the device.
    void CloseWithoutReset();

  private:
    platform::DeviceHandle handle_ = nullptr;
    uint8_t info_[20] = {};
    Watchdog watchdog_;
};

// A message expected at seconds since the first play start.
struct At {
    double seconds;
    Bytes bytes;
};

void ExpectTimeline(const std::vector<testsupport::TimedMidiMessage>& actual,
                    const std::vector<At>& expected);
std::string Describe(const std::vector<testsupport::TimedMidiMessage>& messages);

}  // namespace devicetest

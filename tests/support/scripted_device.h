// A scripted character device for tests: it records every call made to it, in order, and
// answers from a script.
//
//   ScopedScriptedDevice device;              // installed as "MPU401" until the end of scope
//   device->QueueRead({0xFE, 0xF0});          // bytes later reads return, in order
//   device->FailNext(CallKind::Control, 0xFF01);
//   ... open "MPU401" through the platform layer and use it ...
//   auto calls = device->Calls();             // what the code under test sent
//
// Reads: a read returns the queued bytes (up to the count asked for). With none queued it
// blocks while the last control value set through category 0x81 function 1 is non-zero (the
// default), until bytes are queued or Interrupt is called; with control value 0 it returns at
// once with zero bytes. AnswerIdleReadsWith(byte) makes every read that finds nothing queued
// return that byte instead (a device that always asks for data). QueueEmptyRead() scripts one
// read that succeeds with zero bytes. Wake() works as the platform layer says (a blocked read, or
// the next one with nothing to deliver, returns zero bytes); wakes are counted, not recorded as
// calls, since they come from other threads at times a test does not fix.
//
// Every public member is thread-safe. Waits for tests are bounded (WaitFor...).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/char_device.h"

namespace testsupport {

enum class CallKind { Open, Control, Read, Write, Interrupt, Close };

struct DeviceCall {
    CallKind kind = CallKind::Control;
    // Control
    uint32_t category = 0;
    uint32_t function = 0;
    bool parameterNull = true;
    std::vector<uint8_t> parameter;  // the packet's first parameterLengthIn bytes, as passed in
    uint32_t parameterMax = 0;
    uint32_t parameterLengthIn = 0;   // the in/out length before the call (0 when null)
    uint32_t parameterLengthOut = 0;  // and after it
    bool dataNull = true;
    std::vector<uint8_t> data;
    uint32_t dataMax = 0;
    uint32_t dataLengthIn = 0;
    uint32_t dataLengthOut = 0;
    // Write: the bytes written. Read: the bytes returned.
    std::vector<uint8_t> bytes;
    uint32_t requested = 0;  // Read and Write: the count asked for
    uint32_t result = 0;     // the code returned to the caller
};

class ScriptedDevice {
  public:
    // --- the script ---
    void QueueRead(std::initializer_list<uint8_t> bytes);
    void QueueRead(const std::vector<uint8_t>& bytes);
    void QueueEmptyRead();
    void AnswerIdleReadsWith(std::optional<uint8_t> byte);
    // The next call of that kind fails with code (after being recorded). Rules queue up.
    void FailNext(CallKind kind, uint32_t code);
    // The next control call with that category and function fails with code.
    void FailNextControl(uint32_t category, uint32_t function, uint32_t code);
    // Every call of that kind fails with code; code 0 ends it.
    void FailAlways(CallKind kind, uint32_t code);
    // Opening fails (the factory returns null, so the open returns DEVICE_ERROR_OPEN_FAILED).
    void RefuseOpen(bool refuse);
    // Bytes that the next successful control call copies into its parameter packet (up to its
    // maximum length), setting the out length to the count copied; e.g. a request's reply. An
    // empty reply leaves that call's packet as it is.
    void QueueControlReply(std::vector<uint8_t> parameterBytes);
    // Called after every call, on the caller's thread and outside the device's lock, so it may
    // use this API (queue bytes, wake a read). Replaces an earlier hook; empty removes it.
    void SetHook(std::function<void(const DeviceCall&)> hook);

    // --- what happened ---
    std::vector<DeviceCall> Calls() const;
    std::vector<DeviceCall> CallsOf(CallKind kind) const;
    size_t CallCount() const;
    void ClearCalls();
    uint32_t ControlValue() const;  // the last value of category 0x81 function 1
    bool Interrupted() const;
    // Bounded waits for tests: true once the condition holds, false after the timeout.
    bool WaitForCallCount(size_t count, std::chrono::milliseconds timeout) const;
    bool WaitForBlockedRead(std::chrono::milliseconds timeout) const;  // a read waits for bytes
    bool WaitUntil(const std::function<bool(const std::vector<DeviceCall>&)>& condition,
                   std::chrono::milliseconds timeout) const;

    // --- the CharDevice side, used by the instances the registry opens ---
    bool OpenRefused();
    void RecordOpen();
    uint32_t Control(uint32_t category, uint32_t function, void* parameter, uint32_t parameterMax,
                     uint32_t* parameterLength, void* data, uint32_t dataMax, uint32_t* dataLength);
    uint32_t Read(void* buffer, uint32_t count, uint32_t* transferred);
    uint32_t Write(const void* buffer, uint32_t count, uint32_t* transferred);
    void Interrupt();
    void Wake();
    void RecordClose();
    size_t WakeCount() const;

  private:
    struct FailRule {
        CallKind kind;
        std::optional<uint32_t> category;
        std::optional<uint32_t> function;
        uint32_t code;
    };
    struct ScriptedRead {
        std::vector<uint8_t> bytes;  // empty: a read that succeeds with zero bytes
    };

    uint32_t TakeFailure(const DeviceCall& call);  // under mutex_
    void Record(DeviceCall call);                  // takes mutex_, then runs the hook
    bool ReadReady() const;                        // under mutex_

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<DeviceCall> calls_;
    std::deque<ScriptedRead> reads_;
    std::optional<uint8_t> idleReadByte_;
    std::deque<FailRule> failNext_;
    uint32_t failAlways_[6] = {};
    std::deque<std::vector<uint8_t>> controlReplies_;
    std::function<void(const DeviceCall&)> hook_;
    bool refuseOpen_ = false;
    bool interrupted_ = false;
    bool wakePending_ = false;
    size_t wakeCount_ = 0;
    uint32_t controlValue_ = 1;
    int blockedReads_ = 0;
};

// Installs a ScriptedDevice under name for the scope's lifetime; every open of that name gets an
// instance that forwards to the same script.
class ScopedScriptedDevice {
  public:
    explicit ScopedScriptedDevice(std::string name = "MPU401");
    ~ScopedScriptedDevice();
    ScopedScriptedDevice(const ScopedScriptedDevice&) = delete;
    ScopedScriptedDevice& operator=(const ScopedScriptedDevice&) = delete;

    ScriptedDevice* operator->() const { return device_.get(); }
    ScriptedDevice& operator*() const { return *device_; }
    std::shared_ptr<ScriptedDevice> Shared() const { return device_; }

  private:
    std::string name_;
    std::shared_ptr<ScriptedDevice> device_;
};

// The registry factory behind ScopedScriptedDevice, for tests that install it themselves.
platform::DeviceFactory ScriptedDeviceFactory(std::shared_ptr<ScriptedDevice> device);

}  // namespace testsupport

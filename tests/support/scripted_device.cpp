/*
 * Plays a character device from a script shared by every instance opened on it. The factory asks
 * the script whether an open may succeed, then hands out an instance that only forwards its calls.
 * A forwarded control, read or write builds a DeviceCall, settles its result under mutex_, and
 * passes it to Record, which stores it, wakes waiters and runs the hook. Blocked reads and the
 * tests' waits share one condition variable, so a change that can make a read ready has to notify
 * it.
 */
#include "tests/support/scripted_device.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace testsupport {
namespace {

constexpr uint32_t CATEGORY_DRIVER = 0x81;
constexpr uint32_t FUNCTION_SET_CONTROL = 1;

// Clamps the caller's length to the buffer's maximum, so a length of 10 with a maximum of 4 copies
// 4 bytes and never reads past the packet. A null packet or length gives no bytes.
std::vector<uint8_t> PacketBytes(const void* packet, uint32_t maximum, const uint32_t* length) {
    if (packet == nullptr || length == nullptr) return {};
    const uint32_t count = std::min(*length, maximum);
    const auto* bytes = static_cast<const uint8_t*>(packet);
    return std::vector<uint8_t>(bytes, bytes + count);
}

// The instance that the registry hands out; the script outlives it.
class ScriptedDeviceInstance final : public platform::CharDevice {
  public:
    explicit ScriptedDeviceInstance(std::shared_ptr<ScriptedDevice> script)
        : script_(std::move(script)) {}
    // Destroying the instance is what records the close, so the hook also runs from here.
    ~ScriptedDeviceInstance() override { script_->RecordClose(); }

    uint32_t Control(uint32_t category, uint32_t function, void* parameter, uint32_t parameterMax,
                     uint32_t* parameterLength, void* data, uint32_t dataMax,
                     uint32_t* dataLength) override {
        return script_->Control(category, function, parameter, parameterMax, parameterLength, data,
                                dataMax, dataLength);
    }
    uint32_t Read(void* buffer, uint32_t count, uint32_t* transferred) override {
        return script_->Read(buffer, count, transferred);
    }
    uint32_t Write(const void* buffer, uint32_t count, uint32_t* transferred) override {
        return script_->Write(buffer, count, transferred);
    }
    void Interrupt() override { script_->Interrupt(); }
    void Wake() override { script_->Wake(); }

  private:
    std::shared_ptr<ScriptedDevice> script_;
};

}  // namespace

void ScriptedDevice::QueueRead(std::initializer_list<uint8_t> bytes) {
    QueueRead(std::vector<uint8_t>(bytes));
}

void ScriptedDevice::QueueRead(const std::vector<uint8_t>& bytes) {
    // An entry without bytes means a read that succeeds with nothing, which only QueueEmptyRead
    // may script.
    if (bytes.empty()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reads_.push_back({bytes});
    }
    changed_.notify_all();
}

void ScriptedDevice::QueueEmptyRead() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The empty entry makes ReadReady true, so it releases a blocked read, and Read removes it
        // after taking zero bytes.
        reads_.push_back({});
    }
    changed_.notify_all();
}

void ScriptedDevice::AnswerIdleReadsWith(std::optional<uint8_t> byte) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        idleReadByte_ = byte;
    }
    changed_.notify_all();
}

void ScriptedDevice::FailNext(CallKind kind, uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    // With no category or function the rule matches any call of its kind. A read that is already
    // blocked has passed TakeFailure, so the rule waits for a later one.
    failNext_.push_back({kind, std::nullopt, std::nullopt, code});
}

void ScriptedDevice::FailNextControl(uint32_t category, uint32_t function, uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    failNext_.push_back({CallKind::Control, category, function, code});
}

void ScriptedDevice::FailAlways(CallKind kind, uint32_t code) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The enumerator's value is the index, so failAlways_ needs a slot for each CallKind.
    failAlways_[static_cast<int>(kind)] = code;
}

void ScriptedDevice::RefuseOpen(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refuseOpen_ = refuse;
}

void ScriptedDevice::QueueControlReply(std::vector<uint8_t> parameterBytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    controlReplies_.push_back(std::move(parameterBytes));
}

void ScriptedDevice::SetHook(std::function<void(const DeviceCall&)> hook) {
    std::lock_guard<std::mutex> lock(mutex_);
    hook_ = std::move(hook);
}

std::vector<DeviceCall> ScriptedDevice::Calls() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

std::vector<DeviceCall> ScriptedDevice::CallsOf(CallKind kind) const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<DeviceCall> matching;
    for (const DeviceCall& call : calls_)
        if (call.kind == kind) matching.push_back(call);
    return matching;
}

size_t ScriptedDevice::CallCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
}

void ScriptedDevice::ClearCalls() {
    std::lock_guard<std::mutex> lock(mutex_);
    // WaitForCallCount counts from here afterwards. The queued script, the control value and the
    // interrupted state stay as they are.
    calls_.clear();
}

uint32_t ScriptedDevice::ControlValue() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return controlValue_;
}

bool ScriptedDevice::Interrupted() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return interrupted_;
}

bool ScriptedDevice::WaitForCallCount(size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return calls_.size() >= count; });
}

bool ScriptedDevice::WaitForBlockedRead(std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return blockedReads_ > 0; });
}

bool ScriptedDevice::WaitUntil(const std::function<bool(const std::vector<DeviceCall>&)>& condition,
                               std::chrono::milliseconds timeout) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition runs with mutex_ held, so it must judge by the vector it is given: calling a
    // locking member of this device from it would deadlock.
    return changed_.wait_for(lock, timeout, [&] { return condition(calls_); });
}

// Takes the oldest one-shot rule that fits and leaves the others queued. With rules for control
// 0x81/1 and then for any control, a call to 0x81/2 skips the first and uses up the second.
// One-shot rules come before failAlways_, so a rule with code 0 lets one call succeed while the
// kind otherwise fails.
uint32_t ScriptedDevice::TakeFailure(const DeviceCall& call) {
    for (auto rule = failNext_.begin(); rule != failNext_.end(); ++rule) {
        if (rule->kind != call.kind) continue;
        if (rule->category && *rule->category != call.category) continue;
        if (rule->function && *rule->function != call.function) continue;
        const uint32_t code = rule->code;
        failNext_.erase(rule);
        return code;
    }
    return failAlways_[static_cast<int>(call.kind)];
}

void ScriptedDevice::Record(DeviceCall call) {
    std::function<void(const DeviceCall&)> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(call);
        // The hook is copied so that it can run after the lock is released, since it may call back
        // into this device. A call already past this point still runs the old hook if SetHook
        // replaces it.
        hook = hook_;
    }
    changed_.notify_all();
    if (hook) hook(call);
}

// Decides whether a read may return instead of blocking; Read also uses it as its wait condition.
bool ScriptedDevice::ReadReady() const {
    return interrupted_ || wakePending_ || !reads_.empty() || idleReadByte_.has_value() ||
           controlValue_ == 0;
}

// Records only a refused open; a successful one is left to RecordOpen, so each open made through
// the factory appears once.
bool ScriptedDevice::OpenRefused() {
    DeviceCall call;
    call.kind = CallKind::Open;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call.result = TakeFailure(call);
        // A scripted failure code takes precedence over the general refusal.
        if (call.result == 0 && refuseOpen_) call.result = platform::DEVICE_ERROR_OPEN_FAILED;
        if (call.result == 0) interrupted_ = false;  // a fresh open is not interrupted
    }
    if (call.result == 0) return false;
    Record(std::move(call));
    return true;
}

void ScriptedDevice::RecordOpen() {
    DeviceCall call;
    call.kind = CallKind::Open;
    Record(std::move(call));
}

uint32_t ScriptedDevice::Control(uint32_t category, uint32_t function, void* parameter,
                                 uint32_t parameterMax, uint32_t* parameterLength, void* data,
                                 uint32_t dataMax, uint32_t* dataLength) {
    DeviceCall call;
    call.kind = CallKind::Control;
    call.category = category;
    call.function = function;
    call.parameterNull = parameter == nullptr;
    // The packets are copied before the script answers, because a reply overwrites the same
    // parameter buffer.
    call.parameter = PacketBytes(parameter, parameterMax, parameterLength);
    call.parameterMax = parameterMax;
    call.parameterLengthIn = parameterLength ? *parameterLength : 0;
    call.dataNull = data == nullptr;
    call.data = PacketBytes(data, dataMax, dataLength);
    call.dataMax = dataMax;
    call.dataLengthIn = dataLength ? *dataLength : 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        call.result = TakeFailure(call);
        if (call.result == 0) {
            // The value is little-endian: bytes 0x2C 0x01 give 0x012C, or 300. A shorter packet
            // leaves the old value, and so does a call that fails.
            if (category == CATEGORY_DRIVER && function == FUNCTION_SET_CONTROL &&
                call.parameter.size() >= 2)
                controlValue_ = static_cast<uint32_t>(call.parameter[0] | call.parameter[1] << 8);
            if (!controlReplies_.empty() && parameter != nullptr) {
                const std::vector<uint8_t>& reply = controlReplies_.front();
                // A reply of 6 bytes into a packet with a maximum of 4 copies 4 and sets the
                // length to 4. The rest is dropped, since the whole reply leaves the queue below.
                const uint32_t count = std::min(static_cast<uint32_t>(reply.size()), parameterMax);
                if (count > 0) {
                    std::memcpy(parameter, reply.data(), count);
                    if (parameterLength) *parameterLength = count;
                }
                controlReplies_.pop_front();
            }
        }
    }
    call.parameterLengthOut = parameterLength ? *parameterLength : 0;
    call.dataLengthOut = dataLength ? *dataLength : 0;
    changed_.notify_all();  // the control value may have released a blocked read
    const uint32_t result = call.result;
    Record(std::move(call));
    return result;
}

uint32_t ScriptedDevice::Read(void* buffer, uint32_t count, uint32_t* transferred) {
    DeviceCall call;
    call.kind = CallKind::Read;
    call.requested = count;
    *transferred = 0;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // The failure is settled before any blocking, so a scripted one returns at once even with
        // nothing queued. An interrupted device does not use up a rule.
        call.result = interrupted_ ? platform::DEVICE_ERROR_INTERRUPTED : TakeFailure(call);
        if (call.result == 0 && !ReadReady()) {
            ++blockedReads_;
            // Lets WaitForBlockedRead see the new count; the wait below then releases mutex_.
            changed_.notify_all();
            changed_.wait(lock, [this] { return ReadReady(); });
            --blockedReads_;
        }
        // An interrupt that came during the wait wins over queued bytes, which stay for a read
        // after the next successful open.
        if (call.result == 0 && interrupted_) call.result = platform::DEVICE_ERROR_INTERRUPTED;
        if (call.result == 0 && !reads_.empty()) {
            std::vector<uint8_t>& front = reads_.front().bytes;
            // A read takes from one entry only. With 0xFE 0xF0 queued and a count of 1 it returns
            // 0xFE and leaves 0xF0 at the front for the next read.
            const size_t taken = std::min<size_t>(front.size(), count);
            call.bytes.assign(front.begin(), front.begin() + static_cast<ptrdiff_t>(taken));
            front.erase(front.begin(), front.begin() + static_cast<ptrdiff_t>(taken));
            if (front.empty()) reads_.pop_front();
        } else if (call.result == 0 && idleReadByte_ && count > 0) {
            call.bytes.push_back(*idleReadByte_);
        }
        // Only a successful read that delivers nothing uses up the wake. One that returns bytes
        // leaves it pending, and several wakes before an empty read count as one.
        if (call.result == 0 && call.bytes.empty()) wakePending_ = false;
    }
    if (!call.bytes.empty()) std::memcpy(buffer, call.bytes.data(), call.bytes.size());
    *transferred = static_cast<uint32_t>(call.bytes.size());
    const uint32_t result = call.result;
    Record(std::move(call));
    return result;
}

uint32_t ScriptedDevice::Write(const void* buffer, uint32_t count, uint32_t* transferred) {
    DeviceCall call;
    call.kind = CallKind::Write;
    call.requested = count;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    if (bytes != nullptr) call.bytes.assign(bytes, bytes + count);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A failed write keeps its bytes in the record but reports zero transferred.
        call.result = TakeFailure(call);
    }
    *transferred = call.result == 0 ? count : 0;
    const uint32_t result = call.result;
    Record(std::move(call));
    return result;
}

void ScriptedDevice::Interrupt() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Stays set for every instance of this script until an open succeeds.
        interrupted_ = true;
    }
    changed_.notify_all();
    // The reader is released before this is recorded, so its Read may come before the Interrupt in
    // Calls().
    DeviceCall call;
    call.kind = CallKind::Interrupt;
    Record(std::move(call));
}

void ScriptedDevice::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakePending_ = true;
        ++wakeCount_;
    }
    changed_.notify_all();
}

size_t ScriptedDevice::WakeCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return wakeCount_;
}

void ScriptedDevice::RecordClose() {
    DeviceCall call;
    call.kind = CallKind::Close;
    Record(std::move(call));
}

platform::DeviceFactory ScriptedDeviceFactory(std::shared_ptr<ScriptedDevice> device) {
    return [device]() -> std::unique_ptr<platform::CharDevice> {
        if (device->OpenRefused()) return nullptr;
        // Recorded before the instance exists, so the Open precedes any call made through it.
        device->RecordOpen();
        return std::make_unique<ScriptedDeviceInstance>(device);
    };
}

ScopedScriptedDevice::ScopedScriptedDevice(std::string name)
    : name_(std::move(name)), device_(std::make_shared<ScriptedDevice>()) {
    platform::InstallDevice(name_, ScriptedDeviceFactory(device_));
}

ScopedScriptedDevice::~ScopedScriptedDevice() {
    // An instance that is still open keeps the script alive through its own shared_ptr.
    platform::RemoveDevice(name_);
}

}  // namespace testsupport

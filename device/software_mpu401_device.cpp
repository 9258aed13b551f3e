/*
 * Carries the host's control, read and write calls to one engine, and runs the thread that
 * advances it when a held event falls due. Control goes by category either to the driver functions
 * or to the MPU commands. After work that may change the schedule, Settle brings the engine up to
 * the clock and notifies both condition variables. The scheduler sleeps on scheduleChanged_ and a
 * blocking Read on hostByteReady_, and both share mutex_ with the host's calls.
 */
#include "device/software_mpu401_device.h"

#include <sys/prctl.h>

#include <cstring>

#include "platform/thread.h"
#include "protocol/mpu401_protocol.h"

namespace device {
namespace {

constexpr uint16_t INFO_LAYOUT_VERSION = 1;

// info must have room for MPU_INFO_SIZE bytes. The block is zeroed first, so the bytes not set
// here read as 0.
void FillInfoBlock(uint8_t* info, bool takesOverflowRuns) {
    std::memset(info, 0, mpu::MPU_INFO_SIZE);
    std::memcpy(info, "QMPU", 4);
    info[4] = INFO_LAYOUT_VERSION & 0xFF;
    info[5] = INFO_LAYOUT_VERSION >> 8;
    info[6] = 0x15;  // MPU-401 version 1.5
    info[7] = 0x01;  // revision
    info[8] = 1;     // tracks played
    info[mpu::MPU_INFO_FEATURES] = takesOverflowRuns ? mpu::MPU_FEATURE_OVERFLOW_RUNS : 0;
}

}  // namespace

SoftwareMpu401::SoftwareMpu401(std::shared_ptr<DeviceClock> clock,
                               std::unique_ptr<MidiOutput> output)
    : clock_(std::move(clock)), output_(std::move(output)), engine_(*output_) {
    // Started in the body, when every member is initialised, because the thread uses the mutex,
    // the engine and the flags at once.
    scheduler_ = std::thread([this] { RunScheduler(); });
}

SoftwareMpu401::~SoftwareMpu401() {
    {
        // The flags change under the lock, so a thread that has just tested them cannot miss the
        // notification before it starts to wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        interrupted_ = true;
    }
    scheduleChanged_.notify_all();
    hostByteReady_.notify_all();
    // Joined with the lock released: the scheduler must take mutex_ again to leave its wait and
    // see stopping_.
    scheduler_.join();
    double closedAt = 0;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // One clock reading serves both calls, so the output closes at the same moment as the
        // engine.
        const double now = clock_->Now();
        engine_.Close(now);
        closedAt = engine_.Stamp(now);
    }
    // An output may take its time to finish (a file's last audio): nothing else runs now.
    output_->Close(closedAt);
}

void SoftwareMpu401::RunScheduler() {
    platform::SetCurrentThreadPriority(platform::ThreadPriority::TimeCritical);
    // Linux lets a normal thread's timed wait end up to 50 us late by default, to batch wake-ups;
    // this thread's wake-ups are the music's timing.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        const std::optional<double> due = engine_.NextDue();
        if (!due) {
            // No predicate is needed: after a spurious wake-up the loop tests stopping_ and asks
            // for the due time again.
            scheduleChanged_.wait(lock);
            continue;
        }
        if (*due > clock_->Now()) {
            clock_->WaitUntil(lock, scheduleChanged_, *due);
            continue;  // the schedule may have changed meanwhile
        }
        // The clock is read again instead of passing *due, so a late wake-up catches up to the
        // present in one step.
        engine_.AdvanceTo(clock_->Now());
        hostByteReady_.notify_all();
    }
}

// The caller must hold mutex_. The threads notified here go on only once the caller has released
// it.
void SoftwareMpu401::Settle() {
    engine_.AdvanceTo(clock_->Now());
    scheduleChanged_.notify_all();
    hostByteReady_.notify_all();
}

uint32_t SoftwareMpu401::Control(uint32_t category, uint32_t function, void* parameter,
                                 uint32_t parameterMax, uint32_t* parameterLength, void* data,
                                 uint32_t dataMax, uint32_t* dataLength) {
    (void)dataMax;
    std::lock_guard<std::mutex> lock(mutex_);
    // A length beyond the buffer's capacity is refused before a handler reads that many bytes:
    // length 8 with parameterMax 4 fails here.
    if (parameter != nullptr && parameterLength != nullptr && *parameterLength > parameterMax) {
        return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    }
    if (category == mpu::MPU_CATEGORY_DRIVER) {
        const uint32_t result = DriverControl(function, parameter, parameterMax, parameterLength);
        // Of the driver functions only the overflow run reaches the engine, so the others leave
        // nothing to settle.
        if (function == mpu::MPU_DRIVER_OVERFLOW_RUN) Settle();
        return result;
    }
    // The limit on function comes before the cast to uint8_t, which would otherwise turn 0x1FF
    // into command 0xFF.
    if (category != mpu::MPU_CATEGORY_COMMAND || function > 0xFF) {
        return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    }
    const uint32_t result = MpuCommand(static_cast<uint8_t>(function), parameter, parameterMax,
                                       parameterLength, data, dataLength);
    Settle();
    return result;
}

uint32_t SoftwareMpu401::DriverControl(uint32_t function, void* parameter, uint32_t parameterMax,
                                       uint32_t* parameterLength) {
    auto* bytes = static_cast<uint8_t*>(parameter);
    const uint32_t length = parameterLength != nullptr ? *parameterLength : 0;
    switch (function) {
        case mpu::MPU_DRIVER_INFO:
            if (bytes == nullptr || parameterMax < mpu::MPU_INFO_SIZE) {
                return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
            }
            FillInfoBlock(bytes, clock_->JumpsToDeadlines());
            if (parameterLength != nullptr) *parameterLength = mpu::MPU_INFO_SIZE;
            return 0;
        case mpu::MPU_DRIVER_SET_CONTROL: {
            if (bytes == nullptr || length != 2) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
            // Little endian: 01 00 turns blocking reads on, 00 00 turns them off, and a value
            // above 1 is refused with the mode unchanged.
            const uint16_t value = static_cast<uint16_t>(bytes[0] | (bytes[1] << 8));
            if (value > 1) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
            blockingReads_ = value == 1;
            return 0;
        }
        case mpu::MPU_DRIVER_SET_CONTROL_LONG:
            return bytes != nullptr && length == 4 ? 0 : mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
        case mpu::MPU_DRIVER_OVERFLOW_RUN: {
            // On the real clock the host keeps to the MPU-401's own protocol, one 0xF8 a request.
            if (!clock_->JumpsToDeadlines()) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
            if (bytes == nullptr || length != 4) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
            // Each byte is widened before its shift, since a byte of 0x80 or more promoted to int
            // and shifted by 24 would reach the sign bit. 00 01 00 00 gives 256.
            const uint32_t count =
                static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
                static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
            return engine_.WriteOverflows(clock_->Now(), count);
        }
        default:
            return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    }
}

// Requests return their byte in the parameter packet; commands with data carry it there and its
// count, 16-bit little endian, in the data packet.
uint32_t SoftwareMpu401::MpuCommand(uint8_t command, void* parameter, uint32_t parameterMax,
                                    uint32_t* parameterLength, void* data, uint32_t* dataLength) {
    const double now = clock_->Now();
    auto* bytes = static_cast<uint8_t*>(parameter);
    const uint32_t length = bytes != nullptr && parameterLength != nullptr ? *parameterLength : 0;
    // The parameter buffer is output here, so its capacity is checked and not its incoming length.
    // The length becomes 1 only when the engine accepts the request.
    if (command >= 0xA0 && command <= 0xAF) {
        if (bytes == nullptr || parameterMax < 1) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
        const uint32_t result = engine_.Request(now, command, bytes);
        if (result == 0 && parameterLength != nullptr) *parameterLength = 1;
        return result;
    }
    const auto* count = static_cast<const uint8_t*>(data);
    const uint32_t countLength = count != nullptr && dataLength != nullptr ? *dataLength : 0;
    // Without data the count packet may be left out, or must be exactly two zero bytes.
    if (length == 0) {
        if (countLength != 0 && (countLength != 2 || count[0] != 0 || count[1] != 0)) {
            return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
        }
        return engine_.Command(now, command);
    }
    // The count must match the parameter length: three data bytes need 03 00. As it has 16 bits,
    // more than 65535 bytes can never match. The length test comes first because count may be
    // null, and countLength is then 0.
    if (countLength != 2 || static_cast<uint32_t>(count[0] | (count[1] << 8)) != length) {
        return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    }
    return engine_.CommandData(now, command, std::span<const uint8_t>(bytes, length));
}

uint32_t SoftwareMpu401::Read(void* buffer, uint32_t count, uint32_t* transferred) {
    std::unique_lock<std::mutex> lock(mutex_);
    *transferred = 0;
    // Tested before the empty read, so even a read of 0 bytes reports the interruption.
    if (interrupted_) return platform::DEVICE_ERROR_INTERRUPTED;
    if (count == 0) return 0;
    if (buffer == nullptr) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    if (blockingReads_) {
        // The wait gives up mutex_, which lets the scheduler and Wake or Interrupt in. The
        // predicate also catches a byte or a wake that came before the wait began.
        hostByteReady_.wait(
            lock, [this] { return interrupted_ || wakePending_ || engine_.HostBytePending(); });
        if (interrupted_) return platform::DEVICE_ERROR_INTERRUPTED;
    }
    auto* bytes = static_cast<uint8_t*>(buffer);
    // Takes what is pending and does not wait to fill the buffer: with 3 bytes pending, a read of
    // 10 returns 3.
    while (*transferred < count) {
        const std::optional<uint8_t> byte = engine_.TakeHostByte();
        if (!byte) break;
        bytes[(*transferred)++] = *byte;
    }
    // A wake that coincides with bytes stays pending, so it still ends the following read that
    // finds none.
    if (*transferred == 0) wakePending_ = false;
    return 0;
}

uint32_t SoftwareMpu401::Write(const void* buffer, uint32_t count, uint32_t* transferred) {
    std::lock_guard<std::mutex> lock(mutex_);
    *transferred = 0;
    if (count > 0 && buffer == nullptr) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    const uint32_t result = engine_.Write(
        clock_->Now(), std::span<const uint8_t>(static_cast<const uint8_t*>(buffer), count));
    // The engine's result covers the whole span: the host is told either count bytes or 0.
    if (result == 0) *transferred = count;
    Settle();
    return result;
}

// The flag outlasts the notification, so a wake sent while no read is waiting ends the next
// blocking one.
void SoftwareMpu401::Wake() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        wakePending_ = true;
    }
    hostByteReady_.notify_all();
}

void SoftwareMpu401::Interrupt() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Nothing here resets this flag, so later reads fail as well.
        interrupted_ = true;
    }
    hostByteReady_.notify_all();
}

}  // namespace device

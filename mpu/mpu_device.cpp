/*
 * Checks the arguments of each device operation, packs numbers into byte packets, low byte first,
 * and hands them to the driver through the handle in the device record. Operations with a 16-bit
 * result answer a null record through NoDevice and bad arguments through Refuse, before the driver
 * is reached. The driver's code ends up in lastResult, which the next call may overwrite, so a
 * caller reads it straight after a failure. MPUOpen creates the record and MPUClose deletes it,
 * after which the pointer must not be used.
 */
#include "mpu/mpu_device.h"

#include <cstring>

namespace mpu {
namespace {

constexpr uint32_t INFO_LENGTH = MPU_INFO_SIZE;

// One per thread, so a failed call on one thread neither races with nor shows up on another.
// Nothing sets it back to 0.
thread_local uint32_t lastResultWithoutDevice = 0;

uint16_t NoDevice() {
    lastResultWithoutDevice = MPU_ERROR_NO_DEVICE;
    return MPU_FAILURE;
}

// Needs a non-null device, so callers test for null first.
uint16_t Refuse(MpuDevice* device, uint32_t code) {
    device->lastResult = code;
    return MPU_FAILURE;
}

bool InRange(uint8_t value, uint8_t low, uint8_t high) {
    return value >= low && value <= high;
}

// A command call (category 0x80); the result code is recorded as it comes.
uint16_t CommandCall(MpuDevice* device, uint8_t command, void* parameter, uint32_t parameterMax,
                     void* data, uint32_t dataMax) {
    uint32_t parameterLength = parameterMax;
    uint32_t dataLength = dataMax;
    const uint32_t rc =
        platform::DeviceControl(device->handle, MPU_CATEGORY_COMMAND, command, parameter,
                                parameterMax, &parameterLength, data, dataMax, &dataLength);
    // Stored on success too, so a 0 here replaces the code of an earlier failure.
    device->lastResult = rc;
    return rc == 0 ? 0 : MPU_FAILURE;
}

// A driver-control call (category 0x81): its own code is dropped for 0xFF07, and success leaves
// lastResult as it was.
uint16_t DriverCall(MpuDevice* device, uint32_t function, uint8_t* parameter,
                    uint32_t parameterMax) {
    uint32_t parameterLength = parameterMax;
    uint32_t dataLength = 0;
    const uint32_t rc =
        platform::DeviceControl(device->handle, MPU_CATEGORY_DRIVER, function, parameter,
                                parameterMax, &parameterLength, nullptr, 0, &dataLength);
    if (rc != 0) return Refuse(device, MPU_ERROR_GENERAL_FAILURE);
    return 0;
}

void FreeRecord(MpuDevice* device) {
    delete device;
}

}  // namespace

uint32_t MPULastResultWithoutDevice() {
    return lastResultWithoutDevice;
}

MpuDevice* MPUOpen(const char* name, uint16_t control) {
    if (name == nullptr) return nullptr;
    // Value-initialised, so name, info and lastResult start as zeros.
    auto* device = new MpuDevice{};
    // The record keeps at most 16 characters and no terminator when the name fills them.
    std::memcpy(device->name, name, strnlen(name, sizeof device->name));
    // The driver gets the caller's full name, not the bounded copy in the record.
    if (platform::DeviceOpen(name, &device->handle) != 0) {
        FreeRecord(device);
        return nullptr;
    }
    uint32_t infoLength = INFO_LENGTH;
    uint32_t noDataLength = 0;
    // A failed control call skips the information request. Either failure closes the handle before
    // the record that holds it is deleted, and the reason goes with the record: the caller sees
    // only null.
    if (MPUSetControl(device, control) == MPU_FAILURE ||
        platform::DeviceControl(device->handle, MPU_CATEGORY_DRIVER, MPU_DRIVER_INFO, device->info,
                                INFO_LENGTH, &infoLength, nullptr, 0, &noDataLength) != 0) {
        platform::DeviceClose(device->handle);
        FreeRecord(device);
        return nullptr;
    }
    return device;
}

MpuDevice* MPUOpenUART(const char* name, uint16_t control) {
    MpuDevice* device = MPUOpen(name, control);
    if (device == nullptr) return nullptr;
    // The device is already open here, so a refused mode change has to go through MPUClose, which
    // also resets it.
    if (MPUSendCommand(device, MPU_CMD_UART_MODE) == MPU_FAILURE) {
        MPUClose(device);
        return nullptr;
    }
    return device;
}

void MPUClose(MpuDevice* device) {
    if (device == nullptr) {
        NoDevice();
        return;
    }
    // The reset needs the handle still open. Its result is not looked at, so the close and the
    // delete follow even when it fails.
    MPUSendCommand(device, MPU_CMD_RESET);
    platform::DeviceClose(device->handle);
    FreeRecord(device);
}

uint16_t MPUSendCommand(MpuDevice* device, uint8_t command) {
    if (device == nullptr) return NoDevice();
    // Commands 0xA0 to 0xAF produce a reply byte and belong to MPURequest, which accepts only
    // these.
    if (InRange(command, 0xA0, 0xAF)) return Refuse(device, MPU_ERROR_ILLEGAL_COMMAND);
    return CommandCall(device, command, nullptr, 0, nullptr, 0);
}

uint16_t MPUSendCommandData(MpuDevice* device, uint8_t command, const uint8_t* data,
                            uint16_t count) {
    if (device == nullptr) return NoDevice();
    // The two ranges join up: 0xD0 to 0xEF pass, while 0xCF and 0xF0 are refused.
    if (!InRange(command, 0xD0, 0xDF) && !InRange(command, 0xE0, 0xEF))
        return Refuse(device, MPU_ERROR_ILLEGAL_COMMAND);
    if (data == nullptr && count != 0) return Refuse(device, MPU_ERROR_INVALID_BUFFER_SIZE);
    // The length travels apart from the bytes, in the data packet: a count of 300 becomes 0x2C,
    // 0x01.
    uint8_t countPacket[2] = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8)};
    // The command category only reads its parameter packet, so the data is passed as it is
    // rather than copied.
    return CommandCall(device, command, const_cast<uint8_t*>(data), count, countPacket,
                       sizeof countPacket);
}

uint16_t MPURequest(MpuDevice* device, uint8_t command, uint8_t* reply) {
    if (device == nullptr) return NoDevice();
    if (!InRange(command, 0xA0, 0xAF)) return Refuse(device, MPU_ERROR_ILLEGAL_COMMAND);
    if (reply == nullptr) return Refuse(device, MPU_ERROR_INVALID_BUFFER_SIZE);
    // The reply takes the place of the parameter packet, with room for exactly one byte.
    return CommandCall(device, command, reply, 1, nullptr, 0);
}

uint16_t MPUSetControl(MpuDevice* device, uint16_t value) {
    if (device == nullptr) return NoDevice();
    uint8_t packet[2] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8)};
    return DriverCall(device, MPU_DRIVER_SET_CONTROL, packet, sizeof packet);
}

uint16_t MPUSetControlLong(MpuDevice* device, uint32_t value) {
    if (device == nullptr) return NoDevice();
    // The value 0x12345678 goes out as 0x78, 0x56, 0x34, 0x12.
    uint8_t packet[4] = {static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8),
                         static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    return DriverCall(device, MPU_DRIVER_SET_CONTROL_LONG, packet, sizeof packet);
}

uint16_t MPUSendData(MpuDevice* device, const uint8_t* buffer, uint16_t count) {
    if (device == nullptr) return NoDevice();
    // A null buffer is accepted with a count of 0, and the call still reaches the driver.
    if (buffer == nullptr && count != 0) return Refuse(device, MPU_ERROR_INVALID_BUFFER_SIZE);
    uint32_t written = 0;
    const uint32_t rc = platform::DeviceWrite(device->handle, buffer, count, &written);
    device->lastResult = rc;
    // A short write counts as success and returns the smaller number.
    return rc == 0 ? static_cast<uint16_t>(written) : MPU_FAILURE;
}

uint16_t MPUReceiveData(MpuDevice* device, uint8_t* buffer, uint16_t count) {
    if (device == nullptr) return NoDevice();
    if (buffer == nullptr && count != 0) return Refuse(device, MPU_ERROR_INVALID_BUFFER_SIZE);
    uint32_t read = 0;
    const uint32_t rc = platform::DeviceRead(device->handle, buffer, count, &read);
    device->lastResult = rc;
    // A result of 0 is a read that delivered nothing, such as after a wake, and not a failure.
    return rc == 0 ? static_cast<uint16_t>(read) : MPU_FAILURE;
}

uint16_t MPUSendOverflows(MpuDevice* device, uint32_t count) {
    if (device == nullptr) return NoDevice();
    uint8_t packet[4] = {static_cast<uint8_t>(count & 0xFF), static_cast<uint8_t>(count >> 8),
                         static_cast<uint8_t>(count >> 16), static_cast<uint8_t>(count >> 24)};
    uint32_t parameterLength = sizeof packet;
    uint32_t dataLength = 0;
    // Does not go through DriverCall, which would turn any code into MPU_ERROR_GENERAL_FAILURE.
    // The output thread takes that code to mean the request is no longer open, and holds the
    // request for the next data entry on any other.
    const uint32_t rc =
        platform::DeviceControl(device->handle, MPU_CATEGORY_DRIVER, MPU_DRIVER_OVERFLOW_RUN,
                                packet, sizeof packet, &parameterLength, nullptr, 0, &dataLength);
    device->lastResult = rc;
    return rc == 0 ? 0 : MPU_FAILURE;
}

bool MPUTakesOverflowRuns(const MpuDevice* device) {
    // Tests the information block read once in MPUOpen, so no driver call is made. A null device
    // gives false and records no error.
    return device != nullptr && (device->info[MPU_INFO_FEATURES] & MPU_FEATURE_OVERFLOW_RUNS) != 0;
}

void MPUWake(MpuDevice* device) {
    if (device != nullptr) platform::DeviceWake(device->handle);
}

const char* MPUErrorText(uint32_t code) {
    static const char* const texts[] = {
        "MPUFF00: No error",        "MPUFF01: Command timeout",
        "MPUFF02: No ACK",          "MPUFF03: Invalid buffer size",
        "MPUFF04: Device not open", "MPUFF05: Device already open",
        "MPUFF06: Illegal command", "MPUFF07: General failure",
    };
    // Only the low byte counts: 0xFF06 gives entry 6, and 0xFF08 is past the table and gets the
    // unknown text.
    const uint32_t low = code & 0xFF;
    return low < 8 ? texts[low] : "MPU: UNKNOWN ERROR";
}

}  // namespace mpu

// The device access layer over the "MPU401" driver. Every operation but MPUOpen, MPUOpenUART,
// MPUClose, MPUWake and MPUErrorText returns a 16-bit result: MPU_FAILURE with the reason in
// lastResult, else 0 for commands and control calls or the count transferred for data. The layer
// takes no locks and prints nothing; after start-up only the output thread uses it, apart from
// MPUWake, which any thread may call while the record is open.
#pragma once

#include <cstdint>

#include "platform/char_device.h"
#include "protocol/mpu401_protocol.h"

namespace mpu {

constexpr uint16_t MPU_FAILURE = 0xFFFF;

struct MpuDevice {
    char name[16];  // bounded copy, not terminated when the name has 16 characters or more
    platform::DeviceHandle handle;
    uint8_t info[MPU_INFO_SIZE];
    uint32_t lastResult;
};

// Null when the device cannot be opened; a failed open leaves nothing behind.
MpuDevice* MPUOpen(const char* name, uint16_t control);
MpuDevice* MPUOpenUART(const char* name, uint16_t control);
void MPUClose(MpuDevice* device);

uint16_t MPUSendCommand(MpuDevice* device, uint8_t command);
uint16_t MPUSendCommandData(MpuDevice* device, uint8_t command, const uint8_t* data,
                            uint16_t count);
uint16_t MPURequest(MpuDevice* device, uint8_t command, uint8_t* reply);
uint16_t MPUSetControl(MpuDevice* device, uint16_t value);
uint16_t MPUSetControlLong(MpuDevice* device, uint32_t value);
uint16_t MPUSendData(MpuDevice* device, const uint8_t* buffer, uint16_t count);
uint16_t MPUReceiveData(MpuDevice* device, uint8_t* buffer, uint16_t count);
// Virtual time only: answers the open request with a run of count timing overflows in one call
// (category 0x81 function 3), where the MPU-401's protocol takes one 0xF8 per request. Returns 0
// or MPU_FAILURE with the device's own code in lastResult, as a data write does.
uint16_t MPUSendOverflows(MpuDevice* device, uint32_t count);
// Whether the device's information block says it takes such runs (its clock is virtual).
bool MPUTakesOverflowRuns(const MpuDevice* device);
// Gets the output thread out of a blocking MPUReceiveData: the read under way, or else the next
// one that finds nothing, returns 0 bytes at once (a wake is kept until such a read takes it).
// Has no result and leaves lastResult alone, since it runs beside the thread that owns it.
void MPUWake(MpuDevice* device);

const char* MPUErrorText(uint32_t code);

// The result code of a call made without a device record (there is no record to hold it):
// MPU_ERROR_NO_DEVICE after any such call on the calling thread.
uint32_t MPULastResultWithoutDevice();

// What callers print after a failed call: lastResult of the record, or the no-device code.
inline uint32_t MPULastResult(const MpuDevice* device) {
    return device ? device->lastResult : MPULastResultWithoutDevice();
}

}  // namespace mpu

// Character devices by name, in place of the kernel's open/ioctl/read/write/close calls.
//
// A driver implements CharDevice and is installed in the registry under its name ("MPU401").
// The program's entry point installs the software MPU-401; tests install a scripted device that
// records every call. Codes are 32-bit: 0 is success, anything else is the driver's or the
// layer's error code and is passed up unchanged.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform {

constexpr uint32_t DEVICE_OK = 0;
constexpr uint32_t DEVICE_ERROR_NOT_FOUND = 110;  // no device installed under that name
constexpr uint32_t DEVICE_ERROR_OPEN_FAILED = 2;  // the driver refused to open
constexpr uint32_t DEVICE_ERROR_INVALID_HANDLE = 6;
constexpr uint32_t DEVICE_ERROR_INTERRUPTED = 95;  // a blocked read was cancelled by Interrupt

class CharDevice {
  public:
    virtual ~CharDevice() = default;

    // A control call: category and function with a parameter packet and a data packet, each
    // with its maximum length and an in/out length (set to the packet length before the call;
    // the driver may change it). Either packet may be null with lengths 0.
    virtual uint32_t Control(uint32_t category, uint32_t function, void* parameter,
                             uint32_t parameterMax, uint32_t* parameterLength, void* data,
                             uint32_t dataMax, uint32_t* dataLength) = 0;
    // Reads up to count bytes; *transferred gets the count actually read (0 is allowed).
    virtual uint32_t Read(void* buffer, uint32_t count, uint32_t* transferred) = 0;
    virtual uint32_t Write(const void* buffer, uint32_t count, uint32_t* transferred) = 0;
    // Makes a Read that is blocked now, and every later Read, return DEVICE_ERROR_INTERRUPTED
    // at once. Callable from any thread; used to end a thread that may be blocked in a read.
    virtual void Interrupt() = 0;
    // Makes a Read that is blocked now, or else the next Read that finds nothing to deliver,
    // return at once with 0 bytes and DEVICE_OK. Callable from any thread. The wake is sticky
    // until such a read takes it, so a wake that comes just before the reader blocks is not lost;
    // wakes do not add up, and a read that has bytes delivers them and leaves the wake pending.
    // Used to get a reader that waits for the device back to other work at once.
    virtual void Wake() = 0;
};

using DeviceHandle = CharDevice*;

// A factory opens one instance of a driver. On failure it prints one line on standard error
// that says what failed and returns null.
using DeviceFactory = std::function<std::unique_ptr<CharDevice>()>;

// The registry is process-wide; installing a name again replaces the factory.
void InstallDevice(const std::string& name, DeviceFactory factory);
void RemoveDevice(const std::string& name);

uint32_t DeviceOpen(const char* name, DeviceHandle* handle);
uint32_t DeviceControl(DeviceHandle handle, uint32_t category, uint32_t function, void* parameter,
                       uint32_t parameterMax, uint32_t* parameterLength, void* data,
                       uint32_t dataMax, uint32_t* dataLength);
uint32_t DeviceRead(DeviceHandle handle, void* buffer, uint32_t count, uint32_t* transferred);
uint32_t DeviceWrite(DeviceHandle handle, const void* buffer, uint32_t count,
                     uint32_t* transferred);
void DeviceInterrupt(DeviceHandle handle);
void DeviceWake(DeviceHandle handle);
uint32_t DeviceClose(DeviceHandle handle);

}  // namespace platform

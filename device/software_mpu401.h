// The software MPU-401: an MPU-401 in intelligent (sequencer) mode, installed in the platform
// device registry under "MPU401", that turns the driver traffic into timed MIDI on a real output.
//
// The host drives it through two control categories: 0x81 for the driver's own functions (the
// information block, blocking reads, runs of timing overflows in virtual time) and 0x80 with the
// MPU-401 command byte as the function; a command returns 0 or 0xFF00 + an error number. Reads
// deliver only track 1's data requests, writes carry their answers. An answer's wait counts from
// the previous event's clock however late it comes, and only a stall starts the clock grid again.
// The whole protocol and the engine's rules: docs/driver-protocol.md.
#pragma once

#include <memory>
#include <string>

#include "device/device_options.h"
#include "platform/char_device.h"

namespace device {

struct OpenedMpu401 {
    std::unique_ptr<platform::CharDevice> device;  // null when the output did not open
    // The one line that names the device, what failed and how to choose another output, also
    // written on standard error; empty when the device opened.
    std::string failure;
};

// A software MPU-401 with these options; it opens its outputs with options.openOutputs, and
// without one fails with a line that says so. Sets JACK_NO_START_SERVER=1 (unless set) so that no
// JACK client of the device starts a server: call it, and the installs below, before other threads
// start or from the thread that started them.
OpenedMpu401 OpenSoftwareMpu401(const DeviceOptions& options);

// Installs the software MPU-401 in the platform registry under "MPU401" with these options; each
// DeviceOpen creates a fresh device and fails, with the line on standard error, when the output
// cannot be opened.
void InstallSoftwareMpu401(const DeviceOptions& options);
// As InstallSoftwareMpu401, but the next DeviceOpen takes device, which OpenSoftwareMpu401 opened
// with options.
void InstallOpenedSoftwareMpu401(std::unique_ptr<platform::CharDevice> device,
                                 const DeviceOptions& options);

}  // namespace device

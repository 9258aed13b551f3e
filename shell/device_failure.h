// What the user sees when the MIDI device cannot be opened at start-up.
#pragma once

#include <string>

namespace shell {

// The message box text: names the device "MPU401", the output that failed, and how to choose
// another one.
std::string DeviceFailureText(const std::string& outputName);

// Shows that text in a message box when a screen is there to show it on (not on the offscreen
// or minimal platforms, where nobody could close it). The device has already written its own
// line with the reason on standard error.
void ReportDeviceFailure(const std::string& outputName);

}  // namespace shell

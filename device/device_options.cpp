/*
 * Builds the device options from environment variables, leaving the fields that have none at their
 * defaults.
 */
#include "device/device_options.h"

#include <cstdlib>

namespace device {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as empty, because a std::string must not be built from null.
    return value != nullptr ? value : "";
}

}  // namespace

DeviceOptions OptionsFromEnvironment() {
    DeviceOptions options;
    if (const std::string output = Environment("MPU401_OUTPUT"); !output.empty()) {
        options.output = output;
    }
    options.capturePath = Environment("MPU401_CAPTURE");
    options.soundFont = Environment("MPU401_SOUNDFONT");
    options.midiApi = Environment("MPU401_MIDI_API");
    return options;
}

}  // namespace device

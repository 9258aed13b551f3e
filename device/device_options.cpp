/*
 * Builds device options from the environment, starting from the struct's defaults. Output, driver
 * and numbers replace a default only when the variable holds something usable; the other texts are
 * copied even when empty.
 */
#include "device/device_options.h"

#include <cstdlib>

namespace device {
namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

void ReadNumber(const char* name, int& value) {
    const std::string text = Environment(name);
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The whole text must be a number: "256k" stops at the k and changes nothing. Zero passes, so
    // a rate of 0 stays automatic; a number too long for strtol comes back clamped and fails the
    // bound.
    if (!text.empty() && end != nullptr && *end == '\0' && number >= 0 && number < 1000000)
        value = static_cast<int>(number);
}

}  // namespace

DeviceOptions OptionsFromEnvironment() {
    DeviceOptions options;
    if (const std::string output = Environment("MPU401_OUTPUT"); !output.empty()) {
        ApplyOutputText(options, output);
    }
    options.capturePath = Environment("MPU401_CAPTURE");
    options.soundFont = Environment("MPU401_SOUNDFONT");
    options.midiApi = Environment("MPU401_MIDI_API");
    if (const std::string driver = Environment("MPU401_AUDIO_DRIVER"); !driver.empty())
        options.audio.driver = driver;
    ReadNumber("MPU401_AUDIO_PERIOD", options.audio.periodFrames);
    ReadNumber("MPU401_AUDIO_PERIODS", options.audio.periods);
    ReadNumber("MPU401_AUDIO_RATE", options.audio.sampleRate);
    return options;
}

}  // namespace device

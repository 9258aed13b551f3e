// Where the MIDI goes, as the MIDI Output dialog stores it in the profile, and how it meets the
// environment: MPU401_OUTPUT and MPU401_SOUNDFONT, when set, win over the profile (a script or
// a test that sets them gets what it asks for), and the dialog says so. Main thread only.
#pragma once

#include <string>

#include "device/device_options.h"
#include "device/output_settings.h"

namespace shell {

class SettingsProfile;

constexpr char KEY_MIDI_OUTPUT[] = "MidiOut";    // string: synth, port[:NAME], wav:PATH, null
constexpr char KEY_MIDI_PORT_API[] = "MidiApi";  // string: alsa or jack, for port:NAME
constexpr char KEY_SOUNDFONT[] = "SoundFont";    // string: the synthesizer's SoundFont
// The profile's strings hold at most this many characters; longer paths are not stored.
constexpr size_t OUTPUT_SETTING_MAX = 255;

struct OutputSettings {
    device::OutputChoice choice;  // missing or unreadable: the built-in synthesizer
    std::string soundFont;        // empty: the default SoundFont
};

OutputSettings ReadOutputSettings(const SettingsProfile& profile);
// False when a value is too long for the profile (nothing is then written).
bool WriteOutputSettings(SettingsProfile& profile, const OutputSettings& settings);

// The variables that win over the profile; empty when unset.
struct OutputOverrides {
    std::string output;     // MPU401_OUTPUT
    std::string soundFont;  // MPU401_SOUNDFONT
};
OutputOverrides OverridesFromEnvironment();

// The device's options: base (clock, capture file, observer, MIDI API from the environment)
// with the profile's choice, the overrides winning. A failure's hint names what chose the
// setting: the variable, or the dialog.
device::DeviceOptions OptionsFor(const device::DeviceOptions& base, const OutputSettings& settings,
                                 const OutputOverrides& overrides);

}  // namespace shell

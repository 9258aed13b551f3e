// Where the MIDI goes, as the MIDI Output dialog stores it in the profile, and how it meets the
// environment: MPU401_OUTPUT, MPU401_SOUNDFONT and the synthesizer's MPU401_AUDIO_* variables,
// when set, win over the profile (a script or a test that sets them gets what it asks for), and
// the dialog says so. Main thread only.
#pragma once

#include <optional>
#include <string>

#include "device/audio_settings.h"
#include "device/device_options.h"
#include "device/output_settings.h"

namespace shell {

class SettingsProfile;

constexpr char KEY_MIDI_OUTPUT[] = "MidiOut";    // string: synth, port[:NAME], wav:PATH, null
constexpr char KEY_MIDI_PORT_API[] = "MidiApi";  // string: alsa or jack, for port:NAME
constexpr char KEY_SOUNDFONT[] = "SoundFont";    // string: the synthesizer's SoundFont
// The synthesizer's audio settings, each read on its own: a value this machine cannot use (a
// driver it lacks, a number out of range) leaves that setting at its default.
constexpr char KEY_AUDIO_DRIVER[] = "AudioDriver";    // string: auto or an audio driver's name
constexpr char KEY_AUDIO_PERIOD[] = "AudioPeriod";    // 4 bytes, int32: frames a period
constexpr char KEY_AUDIO_PERIODS[] = "AudioPeriods";  // 4 bytes, int32: periods in the buffer
constexpr char KEY_AUDIO_RATE[] = "AudioRate";        // 4 bytes, int32: sample rate in Hz
// The profile's strings hold at most this many characters; longer paths are not stored.
constexpr size_t OUTPUT_SETTING_MAX = 255;

struct OutputSettings {
    device::OutputChoice choice;  // missing or unreadable: the built-in synthesizer
    std::string soundFont;        // empty: the default SoundFont
    device::AudioSettings audio;  // what the synthesizer plays through
};

OutputSettings ReadOutputSettings(const SettingsProfile& profile);
// False when a value is too long for the profile (nothing is then written).
bool WriteOutputSettings(SettingsProfile& profile, const OutputSettings& settings);

// The variables that win over the profile; empty when unset.
struct OutputOverrides {
    std::string output;     // MPU401_OUTPUT
    std::string soundFont;  // MPU401_SOUNDFONT
    // Those of MPU401_AUDIO_DRIVER, _PERIOD, _PERIODS and _RATE that are set, each as the device
    // reads it (a number that does not read as one stands for the default).
    std::optional<std::string> audioDriver;
    std::optional<int> audioPeriod;
    std::optional<int> audioPeriods;
    std::optional<int> audioRate;
};
OutputOverrides OverridesFromEnvironment();

// The device's options: base (clock, capture file, observer, MIDI API from the environment)
// with the profile's choice, the overrides winning. A failure's hint names what chose the
// setting: the variable, or the dialog.
device::DeviceOptions OptionsFor(const device::DeviceOptions& base, const OutputSettings& settings,
                                 const OutputOverrides& overrides);

}  // namespace shell

/*
 * Reads and writes the MIDI output settings in the profile and merges them with the environment
 * into device options. At start-up the results of ReadOutputSettings and OverridesFromEnvironment
 * meet in OptionsFor, which decides the output and the SoundFont separately. Nothing is cached
 * here: each call works from its arguments or the current environment.
 */
#include "shell/output_settings.h"

#include <cstdlib>

#include "shell/settings_profile.h"

namespace shell {
namespace {

// An unset variable and one set to nothing both come back empty, so neither overrides the profile.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

constexpr char CHOSEN_IN_DIALOG[] = "Options > MIDI Output";
constexpr char SOUNDFONT_IN_DIALOG[] = "the SoundFont in Options > MIDI Output";

}  // namespace

OutputSettings ReadOutputSettings(const SettingsProfile& profile) {
    OutputSettings settings;
    std::string text;
    if (profile.QueryString(KEY_MIDI_OUTPUT, text)) {
        // Text that does not parse leaves the default choice in place.
        if (const std::optional<device::OutputChoice> choice = device::ParseOutputText(text)) {
            settings.choice = *choice;
        }
    }
    if (settings.choice.kind == device::OutputKind::Port) {
        std::string api;
        // Only the two known API names are accepted, and only for a port; other text leaves
        // portApi as the parser set it.
        if (profile.QueryString(KEY_MIDI_PORT_API, api) && (api == "alsa" || api == "jack")) {
            settings.choice.portApi = api;
        }
    }
    profile.QueryString(KEY_SOUNDFONT, settings.soundFont);
    return settings;
}

bool WriteOutputSettings(SettingsProfile& profile, const OutputSettings& settings) {
    const std::string output = device::OutputText(settings.choice);
    // Both lengths are checked before the first write, so a refusal leaves all three keys as they
    // were. 255 characters pass, 256 do not.
    if (output.size() > OUTPUT_SETTING_MAX || settings.soundFont.size() > OUTPUT_SETTING_MAX) {
        return false;
    }
    profile.WriteString(KEY_MIDI_OUTPUT, output);
    profile.WriteString(KEY_MIDI_PORT_API, settings.choice.kind == device::OutputKind::Port
                                               ? settings.choice.portApi
                                               : std::string());
    profile.WriteString(KEY_SOUNDFONT, settings.soundFont);
    return true;
}

OutputOverrides OverridesFromEnvironment() {
    return OutputOverrides{Environment("MPU401_OUTPUT"), Environment("MPU401_SOUNDFONT")};
}

// With only MPU401_SOUNDFONT set, the output still comes from the profile and only the SoundFont
// from the variable. Each settingNames entry is set in the same branch as its value, so the two
// cannot disagree.
device::DeviceOptions OptionsFor(const device::DeviceOptions& base, const OutputSettings& settings,
                                 const OutputOverrides& overrides) {
    device::DeviceOptions options = base;
    if (!overrides.output.empty()) {
        options.output = overrides.output;
        options.settingNames.output = "MPU401_OUTPUT";
    } else {
        device::ApplyChoice(options, settings.choice);
        options.settingNames.output = CHOSEN_IN_DIALOG;
    }
    if (!overrides.soundFont.empty()) {
        options.soundFont = overrides.soundFont;
        options.settingNames.soundFont = "MPU401_SOUNDFONT";
    } else {
        // This replaces the SoundFont from base even when the profile's is empty.
        options.soundFont = settings.soundFont;
        options.settingNames.soundFont = SOUNDFONT_IN_DIALOG;
    }
    return options;
}

}  // namespace shell

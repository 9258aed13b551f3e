/*
 * Keeps the MIDI output choice in the profile and works out the options the device is opened with.
 * Settings are read from the profile and overrides from the environment, separately; OptionsFor
 * then lays both over the base options, an override winning over the stored value. Stored audio
 * values pass the device's own check on the way in, and writing refuses over-long texts before it
 * touches the profile.
 */
#include "shell/output_settings.h"

#include <cstdint>
#include <cstdlib>

#include "outputs/audio_drivers.h"
#include "shell/settings_profile.h"

namespace shell {
namespace {

// An unset variable and an empty one look the same to the callers: neither overrides anything.
std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

constexpr char CHOSEN_IN_DIALOG[] = "Options > MIDI Output";
constexpr char SOUNDFONT_IN_DIALOG[] = "the SoundFont in Options > MIDI Output";

// A stored value is taken when the device would take it with every other setting at its
// default, so that one bad value costs only itself.
bool Usable(const device::AudioSettings& trial) {
    return !device::CheckAudioSettings(trial).has_value();
}

// The pointer to member lets one function serve the three numeric fields. Each call tests its
// number in a fresh trial, and only a usable one reaches the caller's audio; otherwise the default
// there stays.
void ReadAudioNumber(const SettingsProfile& profile, const char* key,
                     int device::AudioSettings::*field, device::AudioSettings& audio) {
    int32_t value = 0;
    if (!profile.QueryInt32(key, value)) return;
    device::AudioSettings trial;
    trial.*field = value;
    if (Usable(trial)) audio.*field = value;
}

device::AudioSettings ReadAudioSettings(const SettingsProfile& profile) {
    device::AudioSettings audio;
    device::AudioSettings trial;
    // The text is read into the trial, not into the result, so a driver the device would refuse
    // never reaches audio.
    if (profile.QueryString(KEY_AUDIO_DRIVER, trial.driver) && Usable(trial)) {
        audio.driver = trial.driver;
    }
    ReadAudioNumber(profile, KEY_AUDIO_PERIOD, &device::AudioSettings::periodFrames, audio);
    ReadAudioNumber(profile, KEY_AUDIO_PERIODS, &device::AudioSettings::periods, audio);
    ReadAudioNumber(profile, KEY_AUDIO_RATE, &device::AudioSettings::sampleRate, audio);
    return audio;
}

}  // namespace

OutputSettings ReadOutputSettings(const SettingsProfile& profile) {
    OutputSettings settings;
    std::string text;
    if (profile.QueryString(KEY_MIDI_OUTPUT, text)) {
        if (const std::optional<device::OutputChoice> choice = device::ParseOutputText(text)) {
            settings.choice = *choice;
        }
    }
    // The port system has meaning only for a port, and only "alsa" and "jack" are taken; with
    // other text the choice keeps the portApi it already had.
    if (settings.choice.kind == device::OutputKind::Port) {
        std::string api;
        if (profile.QueryString(KEY_MIDI_PORT_API, api) && (api == "alsa" || api == "jack")) {
            settings.choice.portApi = api;
        }
    }
    profile.QueryString(KEY_SOUNDFONT, settings.soundFont);
    settings.audio = ReadAudioSettings(profile);
    return settings;
}

bool WriteOutputSettings(SettingsProfile& profile, const OutputSettings& settings) {
    const std::string output = device::OutputText(settings.choice);
    // All lengths are checked before the first write, so a refusal leaves the profile as it was
    // instead of half updated.
    if (output.size() > OUTPUT_SETTING_MAX || settings.soundFont.size() > OUTPUT_SETTING_MAX ||
        settings.audio.driver.size() > OUTPUT_SETTING_MAX) {
        return false;
    }
    profile.WriteString(KEY_MIDI_OUTPUT, output);
    // For an output that is not a port the key is emptied, so no port system from an earlier
    // choice stays behind.
    profile.WriteString(KEY_MIDI_PORT_API, settings.choice.kind == device::OutputKind::Port
                                               ? settings.choice.portApi
                                               : std::string());
    profile.WriteString(KEY_SOUNDFONT, settings.soundFont);
    profile.WriteString(KEY_AUDIO_DRIVER, settings.audio.driver);
    profile.WriteInt32(KEY_AUDIO_PERIOD, settings.audio.periodFrames);
    profile.WriteInt32(KEY_AUDIO_PERIODS, settings.audio.periods);
    profile.WriteInt32(KEY_AUDIO_RATE, settings.audio.sampleRate);
    return true;
}

OutputOverrides OverridesFromEnvironment() {
    OutputOverrides overrides;
    overrides.output = Environment("MPU401_OUTPUT");
    overrides.soundFont = Environment("MPU401_SOUNDFONT");
    // The device's own reading, so that a variable means here what it means to quenbry-play.
    const device::AudioSettings read = device::OptionsFromEnvironment().audio;
    // The variable's presence decides whether there is an override; its value comes from the
    // device's reading. Without this test, the device's defaults for unset variables would hide
    // the profile's values.
    if (!Environment("MPU401_AUDIO_DRIVER").empty()) overrides.audioDriver = read.driver;
    if (!Environment("MPU401_AUDIO_PERIOD").empty()) overrides.audioPeriod = read.periodFrames;
    if (!Environment("MPU401_AUDIO_PERIODS").empty()) overrides.audioPeriods = read.periods;
    if (!Environment("MPU401_AUDIO_RATE").empty()) overrides.audioRate = read.sampleRate;
    return overrides;
}

// Output, SoundFont and each audio field are decided on their own, so a variable for one leaves
// the others to the profile. The settingNames entries record which place the output and the
// SoundFont came from.
device::DeviceOptions OptionsFor(const device::DeviceOptions& base, const OutputSettings& settings,
                                 const OutputOverrides& overrides) {
    device::DeviceOptions options = base;
    if (!overrides.output.empty()) {
        device::ApplyOutputText(options, overrides.output);
        options.settingNames.output = "MPU401_OUTPUT";
    } else {
        device::ApplyChoice(options, settings.choice);
        options.settingNames.output = CHOSEN_IN_DIALOG;
    }
    if (!overrides.soundFont.empty()) {
        options.soundFont = overrides.soundFont;
        options.settingNames.soundFont = "MPU401_SOUNDFONT";
    } else {
        options.soundFont = settings.soundFont;
        options.settingNames.soundFont = SOUNDFONT_IN_DIALOG;
    }
    // This replaces the audio settings of base as a whole, including those base took from the
    // environment, so the overrides must follow it. With only MPU401_AUDIO_RATE set to 48000,
    // sampleRate becomes the device's reading of that variable, while driver, periodFrames and
    // periods stay as stored.
    options.audio = settings.audio;
    if (overrides.audioDriver) options.audio.driver = *overrides.audioDriver;
    if (overrides.audioPeriod) options.audio.periodFrames = *overrides.audioPeriod;
    if (overrides.audioPeriods) options.audio.periods = *overrides.audioPeriods;
    if (overrides.audioRate) options.audio.sampleRate = *overrides.audioRate;
    return options;
}

}  // namespace shell

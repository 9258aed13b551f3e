/*
 * Asks FluidSynth which values its audio.driver setting takes and keeps those on a fixed list, so
 * the names come out in the list's order whatever order the library reports. The settings check
 * draws on the same names, so a driver passes there exactly when it would be offered, apart from
 * "auto", which passes without a query. Each query makes and frees its own settings object, so
 * nothing is kept between calls.
 */
#include "outputs/audio_drivers.h"

#include <fluidsynth.h>

#include <algorithm>

namespace device {
namespace {

// The drivers worth offering, in order; FluidSynth's file driver and any others it has are not
// ways to hear the synthesizer.
constexpr const char* OFFERED_DRIVERS[] = {"pipewire", "pulseaudio", "jack", "alsa", "sdl2", "oss"};

// data is the caller's vector; push_back copies the text, so the names outlive the settings object
// they came from.
void CollectOption(void* data, const char*, const char* option) {
    static_cast<std::vector<std::string>*>(data)->push_back(option);
}

}  // namespace

std::vector<std::string> AudioDriverNames() {
    std::vector<std::string> available;
    // Without a settings object the available list stays empty, and "pulseaudio" is the one name
    // returned.
    if (fluid_settings_t* settings = new_fluid_settings(); settings != nullptr) {
        fluid_settings_foreach_option(settings, "audio.driver", &available, CollectOption);
        delete_fluid_settings(settings);
    }
    std::vector<std::string> names;
    for (const char* driver : OFFERED_DRIVERS) {
        // The PulseAudio stream is the program's own, so it is there whatever FluidSynth has.
        const bool own = std::string(driver) == "pulseaudio";
        if (own || std::find(available.begin(), available.end(), driver) != available.end())
            names.emplace_back(driver);
    }
    return names;
}

std::string AudioDriverLabel(const std::string& driver) {
    if (driver == "auto") return "Automatic";
    if (driver == "pipewire") return "PipeWire";
    if (driver == "pulseaudio") return "PulseAudio";
    if (driver == "jack") return "JACK";
    if (driver == "alsa") return "ALSA";
    if (driver == "sdl2") return "SDL";
    if (driver == "oss") return "OSS";
    return driver;
}

// An empty result means every check passed; otherwise the text describes the first failure, in the
// order driver, period, periods, sample rate.
std::optional<std::string> CheckAudioSettings(const AudioSettings& settings) {
    if (settings.driver != "auto") {
        const std::vector<std::string> names = AudioDriverNames();
        if (std::find(names.begin(), names.end(), settings.driver) == names.end())
            return "unknown audio driver '" + settings.driver + "'";
    }
    if (settings.periodFrames < MIN_PERIOD_FRAMES || settings.periodFrames > MAX_PERIOD_FRAMES)
        return "the period must be " + std::to_string(MIN_PERIOD_FRAMES) + " to " +
               std::to_string(MAX_PERIOD_FRAMES) + " frames";
    if (settings.periods < MIN_PERIODS || settings.periods > MAX_PERIODS)
        return "the buffer must hold " + std::to_string(MIN_PERIODS) + " to " +
               std::to_string(MAX_PERIODS) + " periods";
    // 0 skips the range check; other rates must lie within the bounds, both included.
    if (settings.sampleRate != 0 &&
        (settings.sampleRate < MIN_SAMPLE_RATE || settings.sampleRate > MAX_SAMPLE_RATE))
        return "the sample rate must be " + std::to_string(MIN_SAMPLE_RATE) + " to " +
               std::to_string(MAX_SAMPLE_RATE) + " Hz (or 0: the sound server's own)";
    return std::nullopt;
}

}  // namespace device

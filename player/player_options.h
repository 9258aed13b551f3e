// The command line of quenbry-play.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "device/audio_settings.h"

namespace player {

struct PlayerOptions {
    std::string songPath;
    std::optional<std::string> output;       // as MPU401_OUTPUT; unset: the environment's
    std::optional<std::string> capturePath;  // as MPU401_CAPTURE
    std::optional<std::string> soundFont;    // as MPU401_SOUNDFONT
    // The synthesizer's audio settings, each in the device's range (refused otherwise).
    std::optional<std::string> audioDriver;  // as MPU401_AUDIO_DRIVER
    std::optional<int> periodFrames;         // as MPU401_AUDIO_PERIOD
    std::optional<int> periods;              // as MPU401_AUDIO_PERIODS
    std::optional<int> sampleRate;           // as MPU401_AUDIO_RATE
    bool virtualTime = false;
    uint16_t filterFlags = 0;
    double maxSilenceSeconds = 60;      // longer silences are cut from wav: renders; 0: kept
    std::optional<int64_t> fromMicros;  // --from M:SS: where in the song to start
    bool help = false;
};

struct ParsedOptions {
    PlayerOptions options;
    std::string error;  // empty when the command line is good
};

ParsedOptions ParsePlayerOptions(const std::vector<std::string>& arguments);

// The environment's audio settings with each one the command line gives in its place.
device::AudioSettings AudioSettingsFor(const PlayerOptions& options,
                                       device::AudioSettings fromEnvironment);

// "M:SS" or "M:SS.fff" (minutes without a limit, seconds 00 to 59) in microseconds.
std::optional<int64_t> ParseSongTime(const std::string& text);

extern const char PlayerUsage[];

}  // namespace player

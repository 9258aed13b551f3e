// The two settings read once at start-up, with their defaults when the profile lacks them or
// holds something unusable.
#pragma once

#include <cstdint>

#include "shell/settings_profile.h"

namespace shell {

struct PlaybackSettings {
    int32_t velocity = 127;  // "Velo"
    uint16_t filter = 0;     // "Filter"
};

PlaybackSettings ReadPlaybackSettings(const SettingsProfile& profile);

}  // namespace shell

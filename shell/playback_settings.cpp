/*
 * A query writes its output just on success, so a missing or out-of-range key, say velocity 200,
 * keeps the default.
 */
#include "shell/playback_settings.h"

namespace shell {

PlaybackSettings ReadPlaybackSettings(const SettingsProfile& profile) {
    PlaybackSettings settings;
    int32_t velocity = 0;
    if (profile.QueryVelocity(velocity)) settings.velocity = velocity;
    uint16_t filter = 0;
    if (profile.QueryFilter(filter)) settings.filter = filter;
    return settings;
}

}  // namespace shell

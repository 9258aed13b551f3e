/*
 * Moves the two key option switches between the profile's integers and panel::KeyOptions.
 */
#include "shell/key_option_settings.h"

#include <cstdint>

namespace shell {
namespace {

void ReadSwitch(const SettingsProfile& profile, const char* key, bool& value) {
    int32_t stored = 0;
    // The caller's value already holds the default and is overwritten only by a stored 0 or 1; a
    // stored 2 leaves it alone.
    if (profile.QueryInt32(key, stored) && (stored == 0 || stored == 1)) value = stored == 1;
}

}  // namespace

panel::KeyOptions ReadKeyOptions(const SettingsProfile& profile) {
    panel::KeyOptions options;
    ReadSwitch(profile, KEY_COMPUTER_KEYS, options.computerKeys);
    ReadSwitch(profile, KEY_STRIKE_VELOCITY, options.strikeVelocity);
    return options;
}

void WriteKeyOptions(SettingsProfile& profile, const panel::KeyOptions& options) {
    profile.WriteInt32(KEY_COMPUTER_KEYS, options.computerKeys ? 1 : 0);
    profile.WriteInt32(KEY_STRIKE_VELOCITY, options.strikeVelocity ? 1 : 0);
}

}  // namespace shell

// The key options in the profile: read once at start-up, written at each change from the menu.
#pragma once

#include "panel/key_options.h"
#include "shell/settings_profile.h"

namespace shell {

constexpr char KEY_COMPUTER_KEYS[] = "CompKeys";      // 4 bytes, int32: 1 on, 0 off
constexpr char KEY_STRIKE_VELOCITY[] = "StrikeVelo";  // 4 bytes, int32: 1 on, 0 off

// The defaults (computer keys on, strike velocity off) for a key that is missing or holds
// anything but 0 or 1.
panel::KeyOptions ReadKeyOptions(const SettingsProfile& profile);
void WriteKeyOptions(SettingsProfile& profile, const panel::KeyOptions& options);

}  // namespace shell

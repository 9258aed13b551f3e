// The recent songs: the last RECENT_SONGS_MAX songs that passed the Open check, newest first,
// kept in the profile as "Recent1" (the newest) to "Recent8", each the song's full path as a
// string. A path too long for a profile string (255 characters) is not remembered. Main thread
// only.
#pragma once

#include <string>
#include <vector>

namespace shell {

class SettingsProfile;

constexpr char KEY_RECENT_SONG_PREFIX[] = "Recent";  // "Recent1" .. "Recent8"
constexpr int RECENT_SONGS_MAX = 8;

// Newest first; missing keys and empty values are skipped, duplicates kept once.
std::vector<std::string> ReadRecentSongs(const SettingsProfile& profile);
// Puts path first (moving it up when it is already there) and drops the oldest beyond the limit.
void RememberRecentSong(SettingsProfile& profile, const std::string& path);
// Takes path out of the list; the rest close up.
void ForgetRecentSong(SettingsProfile& profile, const std::string& path);

}  // namespace shell

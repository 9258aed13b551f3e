/*
 * Keeps the list by reading it whole from the profile, changing it in memory and writing back the
 * keys whose value differs. Remembering and forgetting share that path, and nothing is cached
 * between calls, so the profile holds the only state.
 */
#include "shell/recent_songs.h"

#include <algorithm>

#include "shell/settings_profile.h"

namespace shell {

namespace {

// The room of a profile string.
constexpr size_t RECENT_PATH_MAX = 255;

std::string Key(int index) {
    return KEY_RECENT_SONG_PREFIX + std::to_string(index + 1);
}

// Every key is written, the unused ones empty, so a shorter list leaves no stale entry behind.
void WriteRecentSongs(SettingsProfile& profile, const std::vector<std::string>& songs) {
    for (int i = 0; i < RECENT_SONGS_MAX; ++i) {
        const std::string value =
            i < static_cast<int>(songs.size()) ? songs[static_cast<size_t>(i)] : std::string();
        std::string stored;
        const bool present = profile.QueryString(Key(i).c_str(), stored);
        // A missing key counts as empty, so it is created only once a path needs it; skipping
        // equal values spares rewriting the profile for nothing.
        if (present ? stored == value : value.empty()) continue;
        profile.WriteString(Key(i).c_str(), value);
    }
}

}  // namespace

std::vector<std::string> ReadRecentSongs(const SettingsProfile& profile) {
    std::vector<std::string> songs;
    for (int i = 0; i < RECENT_SONGS_MAX; ++i) {
        std::string path;
        if (!profile.QueryString(Key(i).c_str(), path) || path.empty()) continue;
        if (std::find(songs.begin(), songs.end(), path) == songs.end()) songs.push_back(path);
    }
    return songs;
}

void RememberRecentSong(SettingsProfile& profile, const std::string& path) {
    if (path.empty() || path.size() > RECENT_PATH_MAX) return;
    std::vector<std::string> songs = ReadRecentSongs(profile);
    // Erasing before inserting keeps path unique: with A, B, C stored, remembering C gives C, A,
    // B, and a ninth song is cut off below.
    songs.erase(std::remove(songs.begin(), songs.end(), path), songs.end());
    songs.insert(songs.begin(), path);
    if (songs.size() > static_cast<size_t>(RECENT_SONGS_MAX)) songs.resize(RECENT_SONGS_MAX);
    WriteRecentSongs(profile, songs);
}

void ForgetRecentSong(SettingsProfile& profile, const std::string& path) {
    std::vector<std::string> songs = ReadRecentSongs(profile);
    songs.erase(std::remove(songs.begin(), songs.end(), path), songs.end());
    WriteRecentSongs(profile, songs);
}

}  // namespace shell

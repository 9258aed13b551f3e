// The settings profile: one INI file under the application "Quenbry", holding the exact bytes
// of each key's value layout (as hex), so every value round-trips bit for bit.
//
// Every write reaches the file at once (with a ProfileWriter attached: from its thread, moments
// later) and atomically (a temporary file in the same folder,
// flushed, then renamed over the profile), so a crash or a full disk never leaves a corrupt or
// empty profile. A key that is missing, unreadable or of the wrong size reads as missing.
//
// Several instances share one profile: a write re-reads the file and changes its one key under a
// lock on the profile's folder, so no instance undoes another's saves, and temporary files that
// a killed instance left behind are removed when a profile object is made.
//
// A profile may be a symbolic link (a dotfile manager's), but a write goes through it only into
// a regular file that is empty or already holds the "Quenbry" section, or into a new file in a
// folder of the user's own; any other target is left alone. A read-only profile is not
// rewritten. Either is said once on standard error, and the program goes on without saving.
// Main thread only, but for WriteDataNow, which an attached ProfileWriter calls on its thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {

class ProfileWriter;

constexpr char PROFILE_APPLICATION[] = "Quenbry";
constexpr char KEY_VELOCITY[] = "Velo";          // 4 bytes, int32 little-endian, 0..127
constexpr char KEY_FILTER[] = "Filter";          // 2 bytes, uint16 little-endian
constexpr char KEY_MAIN_WINDOW_POS[] = "MWPos";  // 16 bytes, SavedWindowPos
constexpr char KEY_VELOCITY_DIALOG_POS[] = "VWPos";
constexpr char KEY_FILTERS_DIALOG_POS[] = "FWPos";
constexpr char KEY_OPEN_DIRECTORY[] = "OpenDir";      // string, at most 255 characters
constexpr char KEY_RECORDING_DIRECTORY[] = "RecDir";  // string: the last recording's folder

// x, y of the lower-left corner in desktop coordinates (origin bottom-left), width, height.
struct SavedWindowPos {
    int32_t x, y, cx, cy;
};

// "QUENBRY_INI" when set (even empty), else "./quenbry.ini".
std::string ProfilePathFromEnvironment();

class SettingsProfile {
  public:
    explicit SettingsProfile(std::string path);

    const std::string& Path() const { return path_; }

    // True only when the key holds exactly size bytes; buffer is untouched otherwise.
    bool QueryData(const char* key, void* buffer, size_t size) const;
    // At once, or handed to the attached writer (true then: the write is on its way).
    bool WriteData(const char* key, const void* data, size_t size);
    // The write itself, on the calling thread, whether or not a writer is attached.
    bool WriteDataNow(const char* key, const void* data, size_t size);
    // Writes go through writer from now on and reads see its pending values; nullptr writes at
    // once again. ProfileWriter attaches and detaches itself.
    void DeferWritesTo(ProfileWriter* writer) { writer_ = writer; }
    // A missing key leaves value unchanged.
    bool QueryString(const char* key, std::string& value) const;
    bool WriteString(const char* key, const std::string& value);

    // Typed forms of the keys above; false (defaults apply) when missing or out of range.
    bool QueryVelocity(int32_t& velocity) const;
    // Any key of 4 bytes, a signed 32-bit little-endian integer, as "Velo" is stored.
    bool QueryInt32(const char* key, int32_t& value) const;
    bool QueryFilter(uint16_t& filter) const;
    bool QueryWindowPos(const char* key, SavedWindowPos& pos) const;
    bool WriteVelocity(int32_t velocity);
    bool WriteInt32(const char* key, int32_t value);
    bool WriteFilter(uint16_t filter);
    bool WriteWindowPos(const char* key, const SavedWindowPos& pos);

  private:
    bool Done(const char* key, const std::string& failure);
    bool Refuse(const char* key, const std::string& reason);
    bool RefuseForeign(const std::string& target);
    bool RefuseReadOnly();
    void SayOnce(const std::string& text) const;
    // The key's bytes: the attached writer's pending value, else the file's.
    std::optional<std::vector<uint8_t>> StoredBytes(const char* key) const;

    std::string path_;
    ProfileWriter* writer_ = nullptr;
    // Says so once on standard error, from whichever thread fails first.
    mutable std::atomic<bool> reportedWriteFailure_{false};
};

}  // namespace shell

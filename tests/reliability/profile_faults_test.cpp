// The settings profile under faults that come while the program runs: its folder turns
// read-only, the file disappears (or its whole folder does), the file is replaced by garbage.
// The program goes on with what it can read (the defaults where nothing is readable), says once
// on standard error what it could not save, and never leaves a half-written profile behind.
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "shell/playback_settings.h"
#include "shell/settings_profile.h"
#include "tests/support/test_folder.h"
#include "tests/support/whole_file.h"

namespace {

namespace fs = std::filesystem;
using shell::SettingsProfile;
using testsupport::ReadWhole;
using testsupport::WriteWhole;

// Root writes into read-only folders anyway; for the scope of this object the calling thread
// gives up the capabilities that let it, so permissions count as they do for a user.
class FilePermissionsApply {
  public:
    FilePermissionsApply() {
        if (::geteuid() != 0) return;
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        if (syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2] = {saved_[0], saved_[1]};
        lowered[0].effective &=
            ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH) | (1u << CAP_FOWNER));
        lowered_ = syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~FilePermissionsApply() {
        if (lowered_) syscall(SYS_capset, &header_, saved_);
    }
    bool Holds() const { return ::geteuid() != 0 || lowered_; }

  private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool lowered_ = false;
};

std::string Garbage(size_t size) {
    std::mt19937 random(1401);
    std::string bytes(size, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random() & 0xFF);
    return bytes;
}

int Lines(const std::string& text) {
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

struct ProfileFault {
    const char* name;
    std::function<void(const fs::path& folder, const fs::path& file)> inject;
    bool keepsStoredValues;  // what was stored before the fault can still be read
    int linesOnStderr;       // what the program says over all the writes that follow
};

std::ostream& operator<<(std::ostream& out, const ProfileFault& fault) {
    return out << fault.name;
}

class ProfileUnderFaults : public testing::TestWithParam<ProfileFault> {
  protected:
    void SetUp() override {
        fs::create_directories(folder);
        SettingsProfile before(file.string());
        ASSERT_TRUE(before.WriteVelocity(40));
        ASSERT_TRUE(before.WriteFilter(0x11));
        ASSERT_TRUE(before.WriteString(shell::KEY_OPEN_DIRECTORY, "/songs/"));
    }
    void TearDown() override {
        std::error_code ignored;
        fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    }

    // The writes of a working session: the window moved about, both dialogs closed with OK, a
    // song opened.
    static void UseTheProgram(SettingsProfile& profile) {
        for (int i = 0; i < 40; ++i)
            profile.WriteWindowPos(shell::KEY_MAIN_WINDOW_POS, {10 + i, 20 + i, 640, 200});
        profile.WriteVelocity(90);
        profile.WriteFilter(0x40);
        profile.WriteWindowPos(shell::KEY_VELOCITY_DIALOG_POS, {5, 5, 300, 120});
        profile.WriteString(shell::KEY_OPEN_DIRECTORY, "/elsewhere/");
    }

    // No temporary file of an atomic replace is left beside the profile.
    std::vector<std::string> Leftovers() const {
        std::vector<std::string> names;
        if (!fs::exists(folder)) return names;
        for (const auto& entry : fs::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name != "quenbry.ini") names.push_back(name);
        }
        return names;
    }

    // The profile's folder is one inside the test's own, so that a fault may remove it.
    const testsupport::TestFolder scratch{"profile"};
    const fs::path folder = scratch / "profile";
    const fs::path file = folder / "quenbry.ini";
};

TEST_P(ProfileUnderFaults, TheProgramGoesOnSaysOnceWhatItCouldNotSaveAndLeavesNoHalfWrittenFile) {
    const FilePermissionsApply permissions;
    if (!permissions.Holds()) GTEST_SKIP() << "cannot give up the root capabilities over files";
    SettingsProfile profile(file.string());  // the program is running
    GetParam().inject(folder, file);
    const std::string afterFault = fs::is_regular_file(file) ? ReadWhole(file) : "";

    const shell::PlaybackSettings settings = shell::ReadPlaybackSettings(profile);
    EXPECT_EQ(settings.velocity, GetParam().keepsStoredValues ? 40 : 127);
    EXPECT_EQ(settings.filter, GetParam().keepsStoredValues ? 0x11 : 0);

    testing::internal::CaptureStderr();
    UseTheProgram(profile);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Lines(said), GetParam().linesOnStderr) << said;
    if (GetParam().linesOnStderr > 0) {
        EXPECT_NE(said.find(file.string()), std::string::npos) << said;
    }
    EXPECT_EQ(Leftovers(), std::vector<std::string>{}) << "a temporary file is left behind";

    // Whatever is on disk now is either what the fault left or a whole profile with every value
    // of the session.
    if (!fs::is_regular_file(file)) return;
    const std::string now = ReadWhole(file);
    if (now == afterFault) return;
    SettingsProfile reader(file.string());
    int32_t velocity = 0;
    uint16_t filter = 0;
    shell::SavedWindowPos pos{};
    std::string directory;
    EXPECT_TRUE(reader.QueryVelocity(velocity) && velocity == 90) << now;
    EXPECT_TRUE(reader.QueryFilter(filter) && filter == 0x40) << now;
    EXPECT_TRUE(reader.QueryWindowPos(shell::KEY_MAIN_WINDOW_POS, pos) && pos.x == 49) << now;
    EXPECT_TRUE(reader.QueryString(shell::KEY_OPEN_DIRECTORY, directory) &&
                directory == "/elsewhere/")
        << now;
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ProfileUnderFaults,
    testing::Values(
        ProfileFault{"read_only_folder",
                     [](const fs::path& folder, const fs::path&) {
                         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                     },
                     true, 1},
        ProfileFault{"read_only_folder_and_file",
                     [](const fs::path& folder, const fs::path& file) {
                         fs::permissions(file, fs::perms::owner_read);
                         fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
                     },
                     true, 1},
        ProfileFault{"file_disappears",
                     [](const fs::path&, const fs::path& file) { fs::remove(file); }, false, 0},
        ProfileFault{"folder_disappears",
                     [](const fs::path& folder, const fs::path&) { fs::remove_all(folder); }, false,
                     1},
        ProfileFault{"replaced_by_garbage",
                     [](const fs::path&, const fs::path& file) { WriteWhole(file, Garbage(3000)); },
                     false, 0},
        ProfileFault{
            "replaced_by_garbage_too_large_to_be_a_profile",
            [](const fs::path&, const fs::path& file) { WriteWhole(file, Garbage(3 << 20)); },
            false, 1},
        ProfileFault{"replaced_by_a_folder",
                     [](const fs::path&, const fs::path& file) {
                         fs::remove(file);
                         fs::create_directory(file);
                     },
                     false, 1}),
    [](const testing::TestParamInfo<ProfileFault>& faultInfo) {
        return std::string(faultInfo.param.name);
    });

// Garbage that the program keeps (it is not its to throw away) must not hide the values it saves
// after it, nor turn them into garbage.
TEST(ProfileAfterGarbage, ValuesSavedAfterTheGarbageReadBackOnTheNextStart) {
    const testsupport::TestFolder folder("profile");
    const fs::path file = folder / "quenbry.ini";
    WriteWhole(file, Garbage(5000) + "\n[Quenbry]\nVelo=zz\n" + Garbage(500));
    {
        SettingsProfile running(file.string());
        EXPECT_EQ(shell::ReadPlaybackSettings(running).velocity, 127);
        EXPECT_TRUE(running.WriteVelocity(12));
        EXPECT_TRUE(running.WriteFilter(0x7F));
    }
    const shell::PlaybackSettings next =
        shell::ReadPlaybackSettings(SettingsProfile(file.string()));
    EXPECT_EQ(next.velocity, 12);
    EXPECT_EQ(next.filter, 0x7F);
}

}  // namespace

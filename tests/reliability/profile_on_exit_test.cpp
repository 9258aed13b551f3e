// The window's settings are written after the command that made them, from a thread of their own:
// the program, asked to end while those writes wait for another instance's lock on the profile,
// stays until they are on the disk, but not for long when the lock is never let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "shell/recent_songs.h"
#include "shell/settings_profile.h"
#include "smf/smf_bytes.h"
#include "tests/player/player_process.h"
#include "tests/support/case_name.h"

namespace {

using namespace playertest;
using namespace std::chrono_literals;
using smf::Bytes;

// Short notes for far longer than the test waits.
Bytes LongSong() {
    Bytes track;
    for (int i = 0; i < 4000; ++i) {
        const auto key = static_cast<uint8_t>(50 + i % 30);
        track.insert(track.end(), {0x01, 0x90, key, 0x40, 0x01, 0x80, key, 0x00});
    }
    return smf::File(smf::Header(0, 1, 96), {track});
}

struct ExitCase {
    const char* description;
    // How long after the signal the other instance lets go of the lock; never when unset.
    std::optional<std::chrono::milliseconds> releaseAfter;
    bool saved;
};
using testsupport::PrintTo;

class ProfileOnExit : public testing::TestWithParam<ExitCase> {
  protected:
    ProgramFolder files{"profile-exit-" + testsupport::CaseName(GetParam().description), "long.mid",
                        LongSong(), "[Quenbry]\n"};
    const fs::path& folder = files.folder;
    const fs::path& song = files.song;
    const fs::path& capture = files.capture;
    const fs::path& profile = files.profile;
};

TEST_P(ProfileOnExit, TheProgramEndsOnceItsSettingsAreWrittenOrAfterAShortWait) {
    const ExitCase& c = GetParam();
    // Another instance in the middle of its write; not handed on to the program.
    const int lock = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    std::atomic<bool> signalled{false};
    std::thread other([&] {
        if (!c.releaseAfter) return;
        while (!signalled.load()) std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(*c.releaseAfter);
        ::flock(lock, LOCK_UN);
    });

    ProcessOptions options;
    options.environment = files.Environment();
    options.arguments = {song.string()};
    options.signal = SIGTERM;
    // Playing: the song has been opened, its folder and the recent songs handed to the writer.
    options.ready = [&] {
        std::error_code error;
        const bool playing = fs::file_size(capture, error) > 0 && !error;
        if (playing) signalled = true;
        return playing;
    };
    const ProcessRun run = RunProcess(QUENBRY_WINDOW, folder, options);
    signalled = true;
    other.join();
    ::close(lock);

    EXPECT_EQ(run.exitStatus, 0) << run.err;
    ASSERT_TRUE(run.endedAfterSignal.has_value());
    // Two seconds of waiting for the writes and the window's own close, generous for a loaded
    // machine; each of the two writes on its own would wait five seconds for the lock.
    EXPECT_LT(*run.endedAfterSignal, 6500ms);
    const shell::SettingsProfile reader(profile.string());
    std::string directory, recent;
    EXPECT_EQ(reader.QueryString(shell::KEY_OPEN_DIRECTORY, directory), c.saved) << run.err;
    EXPECT_EQ(
        reader.QueryString((std::string(shell::KEY_RECENT_SONG_PREFIX) + "1").c_str(), recent),
        c.saved);
    if (c.saved) {
        EXPECT_EQ(recent, song.string());
        EXPECT_EQ(run.err.find("could not be saved"), std::string::npos) << run.err;
    } else {
        EXPECT_EQ(ReadWhole(profile), "[Quenbry]\n") << "left as it was";
        EXPECT_NE(run.err.find("could not be saved"), std::string::npos) << run.err;
    }
}

INSTANTIATE_TEST_SUITE_P(Locks, ProfileOnExit,
                         testing::Values(ExitCase{"the lock let go soon after the signal", 300ms,
                                                  true},
                                         ExitCase{"the lock never let go", std::nullopt, false}),
                         [](const testing::TestParamInfo<ExitCase>& param) {
                             return testsupport::CaseName(param.param.description);
                         });

}  // namespace

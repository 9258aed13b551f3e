// Both programs asked to end by a signal in the middle of a song with every channel's pedal down
// and notes held: the song falls silent (every pedal let go, every note ended), the
// program ends as closing the window does, the capture file is whole and the profile intact.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "midi/note_tracker.h"
#include "shell/settings_profile.h"
#include "smf/smf_bytes.h"
#include "tests/player/player_process.h"
#include "tests/support/case_name.h"

namespace {

using namespace playertest;
using smf::Bytes;

// Real time: the pedal down on all 16 channels, a chord held on each, then short notes for far
// longer than any test waits.
Bytes HeldChordsSong() {
    Bytes track;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        track.insert(track.end(), {0x00, static_cast<uint8_t>(0xB0 | channel), 0x40, 0x7F, 0x00,
                                   static_cast<uint8_t>(0x90 | channel), 0x30, 0x50});
    }
    for (int i = 0; i < 4000; ++i) {
        const auto channel = static_cast<uint8_t>(i % 16);
        const auto key = static_cast<uint8_t>(50 + i % 30);
        track.insert(track.end(), {0x01, static_cast<uint8_t>(0x90 | channel), key, 0x40, 0x01,
                                   static_cast<uint8_t>(0x80 | channel), key, 0x00});
    }
    return smf::File(smf::Header(0, 1, 96), {track});
}

struct SignalCase {
    const char* program;
    int signal;
    int exitStatus;
};

std::string Describe(const SignalCase& c) {
    return std::string(fs::path(c.program).filename()) + " " + sigabbrev_np(c.signal);
}

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << Describe(c);
}

class EndedBySignal : public testing::TestWithParam<SignalCase> {
  protected:
    ProgramFolder files{"signal-" + testsupport::CaseName(Describe(GetParam())), "held.mid",
                        HeldChordsSong(), "; the user's own note\n[Quenbry]\nVelo=64000000\n"};
    const fs::path& folder = files.folder;
    const fs::path& song = files.song;
    const fs::path& capture = files.capture;
    const fs::path& profile = files.profile;
};

TEST_P(EndedBySignal, SilencesEveryChannelAndEndsAsClosingDoes) {
    const SignalCase& c = GetParam();
    ProcessOptions options;
    options.environment = files.Environment();
    options.arguments = {song.string()};
    options.signal = c.signal;
    // Once the pedals are down and notes have played: the capture's first block is in the file.
    options.ready = [this] {
        std::error_code error;
        return fs::file_size(capture, error) > 0 && !error;
    };
    const ProcessRun run = RunProcess(c.program, folder, options);
    EXPECT_EQ(run.exitStatus, c.exitStatus) << run.err;
    ASSERT_TRUE(run.endedAfterSignal.has_value());
    RecordProperty(
        "ms_from_signal_to_exit",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::milliseconds>(*run.endedAfterSignal).count()));

    // Every line whole, and nothing left sounding after the last.
    const std::string text = ReadWhole(capture);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the capture ends in a whole line";
    midi::NoteTracker tracker;
    int pedalsDown = 0;
    for (const std::vector<uint8_t>& bytes : CapturedMessages(text)) {
        ASSERT_FALSE(bytes.empty()) << "a capture line without a message";
        if (bytes.size() == 3 && (bytes[0] & 0xF0) == 0xB0 && bytes[1] == 0x40 && bytes[2] >= 64)
            ++pedalsDown;
        tracker.Apply(bytes);
    }
    EXPECT_EQ(pedalsDown, 16) << "the song was stopped with every pedal down";
    EXPECT_EQ(tracker.SoundingNotes(), (std::vector<std::pair<int, int>>{}));
    for (int channel = 0; channel < 16; ++channel) EXPECT_FALSE(tracker.PedalDown(channel));

    // The profile: the user's line kept, every key readable.
    const std::string saved = ReadWhole(profile);
    EXPECT_EQ(saved.rfind("; the user's own note\n[Quenbry]\n", 0), 0u) << saved;
    int32_t velocity = 0;
    EXPECT_TRUE(shell::SettingsProfile(profile.string()).QueryVelocity(velocity)) << saved;
    EXPECT_EQ(velocity, 100);
}

INSTANTIATE_TEST_SUITE_P(Programs, EndedBySignal,
                         testing::Values(SignalCase{QUENBRY_WINDOW, SIGTERM, 0},
                                         SignalCase{QUENBRY_WINDOW, SIGINT, 0},
                                         SignalCase{QUENBRY_WINDOW, SIGHUP, 0},
                                         SignalCase{QUENBRY_PLAY, SIGTERM, 128 + SIGTERM},
                                         SignalCase{QUENBRY_PLAY, SIGINT, 128 + SIGINT},
                                         SignalCase{QUENBRY_PLAY, SIGHUP, 128 + SIGHUP}),
                         [](const testing::TestParamInfo<SignalCase>& param) {
                             return testsupport::CaseName(Describe(param.param));
                         });

}  // namespace

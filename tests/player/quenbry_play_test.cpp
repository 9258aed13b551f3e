// quenbry-play run as a program, end to end, with the null output and a capture file. Every
// run is bounded: a player that does not end in time is killed and the test fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "midi/note_tracker.h"
#include "smf/smf_bytes.h"
#include "tests/player/player_process.h"
#include "tests/support/case_name.h"
#include "tests/support/program_errors.h"
#include "tests/support/test_folder.h"
#include "tests/support/whole_file.h"

extern char** environ;

namespace {

using smf::Bytes;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using testsupport::ReadWhole;

struct PlayerRun {
    int exitStatus = -1;  // -1: did not end in time (killed)
    std::string out, err;
};

class Player : public testing::Test {
  protected:
    const testsupport::TestFolder scratch{"play"};
    const fs::path folder = scratch.Path();
    std::string program_ = QUENBRY_PLAY;

    fs::path Write(const std::string& name, const Bytes& bytes) {
        fs::path path = folder / name;
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()),
                  static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    fs::path Capture() const { return folder / "capture.txt"; }
    std::string CaptureText() const { return ReadWhole(Capture()); }

    // Runs the player; interruptAfter > 0 sends SIGINT once that much time has passed.
    // With interruptAfter, Ctrl+C comes once that time has passed and ready() (when given) holds.
    PlayerRun Play(std::vector<std::string> arguments,
                   std::chrono::milliseconds interruptAfter = 0ms,
                   const std::function<bool()>& ready = nullptr) {
        arguments.insert(arguments.begin(), program_);
        std::vector<char*> argv;
        for (std::string& argument : arguments) argv.push_back(argument.data());
        argv.push_back(nullptr);
        const fs::path out = folder / "stdout.txt", err = folder / "stderr.txt";
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        pid_t pid = 0;
        PlayerRun run;
        if (posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), environ) != 0) {
            ADD_FAILURE() << "cannot start " << program_;
            return run;
        }
        posix_spawn_file_actions_destroy(&actions);
        const auto started = std::chrono::steady_clock::now();
        bool interrupted = interruptAfter == 0ms;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            const auto elapsed = std::chrono::steady_clock::now() - started;
            if (!interrupted && elapsed >= interruptAfter && (!ready || ready())) {
                kill(pid, SIGINT);
                interrupted = true;
            }
            if (elapsed > 20s) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                ADD_FAILURE() << "the player did not end in time";
                return run;
            }
            std::this_thread::sleep_for(2ms);
        }
        run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.out = ReadWhole(out);
        run.err = testsupport::ReadProgramErrors(err);
        return run;
    }
    // The player on a pseudo-terminal of script(1), which copies what the player writes there
    // (standard output and error together) to its own standard output.
    PlayerRun PlayOnTerminal(const std::vector<std::string>& arguments) {
        std::string command = std::string("'") + QUENBRY_PLAY + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        program_ = "/usr/bin/script";
        PlayerRun run = Play({"--quiet", "--return", "--command", command, "/dev/null"});
        program_ = QUENBRY_PLAY;
        return run;
    }
    PlayerRun PlayFile(const Bytes& song, std::vector<std::string> options = {}) {
        const fs::path path = Write("song.mid", song);
        options.insert(options.end(), {"--output", "null", "--virtual-time", "--capture",
                                       Capture().string(), path.string()});
        return Play(options);
    }
};

// At division 96 and 120 beats per minute: a controller, two notes a quarter note apart, and a
// byte that fits no event.
Bytes ShortSong() {
    return smf::File(smf::Header(0, 1, 96), {{0x00, 0xB0, 0x07, 0x64, 0x00, 0x90, 0x3C, 0x64, 0x60,
                                              0x80, 0x3C, 0x40, 0x00, 0x90, 0x3E, 0x64, 0x60, 0x80,
                                              0x3E, 0x00, 0x00, 0xF2, 0x00, 0xFF, 0x2F, 0x00}});
}

TEST_F(Player, PlaysASongToItsEndAndReportsItsParseMessages) {
    PlayerRun run = PlayFile(ShortSong());
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(run.out, "unexpected byte: 0xf2\n");
    EXPECT_EQ(run.err, "");
    const std::string capture = CaptureText();
    EXPECT_EQ(capture.rfind("0.000000 B0 07 64\n0.000000 90 3C 64\n0.500000 90 3C 00\n"
                            "0.500000 90 3E 64\n1.000000 90 3E 00\n",
                            0),
              0u)
        << capture;
}

// A song cut short: a note never released and the pedal left down on two channels.
TEST_F(Player, LeavesNothingSoundingAtTheEnd) {
    PlayerRun run = PlayFile(
        smf::File(smf::Header(0, 1, 96),
                  {{0x00, 0xB0, 0x40, 0x7F, 0x00, 0xB3, 0x40, 0x7F, 0x00, 0x90, 0x3C, 0x64,
                    0x00, 0x93, 0x3E, 0x64, 0x60, 0x83, 0x3E, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
    EXPECT_EQ(run.exitStatus, 0);
    midi::NoteTracker tracker;
    for (const std::vector<uint8_t>& message : playertest::CapturedMessages(CaptureText()))
        tracker.Apply(message);
    EXPECT_EQ(tracker.SoundingNotes(), (std::vector<std::pair<int, int>>{}));
    EXPECT_FALSE(tracker.PedalDown(0));
    EXPECT_FALSE(tracker.PedalDown(3));
}

TEST_F(Player, WithholdsWhatTheFilterNames) {
    PlayerRun run = PlayFile(ShortSong(), {"--filter", "0x40"});
    EXPECT_EQ(run.exitStatus, 0);
    EXPECT_EQ(CaptureText().find("B0 07 64"), std::string::npos);
    EXPECT_EQ(CaptureText().rfind("0.000000 90 3C 64\n", 0), 0u);
}

// --from: the state the song set up before the point goes out first, then the song from there;
// notes before it are not played. Eight notes a quarter note (0.5 s) apart after a program
// change and a controller.
TEST_F(Player, StartsFromThePointGivenWithTheStateTheSongHasThere) {
    Bytes events = {0x00, 0xC0, 0x05, 0x00, 0xB0, 0x07, 0x50};
    for (uint8_t note = 0x3C; note < 0x44; ++note) {
        events.insert(events.end(), {0x00, 0x90, note, 0x64, 0x60, 0x80, note, 0x00});
    }
    events.insert(events.end(), {0x00, 0xFF, 0x2F, 0x00});
    PlayerRun run = PlayFile(smf::File(smf::Header(0, 1, 96), {events}), {"--from", "0:02"});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    const std::string capture = CaptureText();
    EXPECT_NE(capture.find(" C0 05\n"), std::string::npos) << capture;
    EXPECT_NE(capture.find(" B0 07 50\n"), std::string::npos) << capture;
    for (const char* before : {" 90 3C 64", " 90 3D 64", " 90 3E 64", " 90 3F 64"})
        EXPECT_EQ(capture.find(before), std::string::npos) << before << " lies before 0:02";
    for (const char* after : {" 90 40 64", " 90 41 64", " 90 42 64", " 90 43 64"})
        EXPECT_NE(capture.find(after), std::string::npos) << after << " lies after 0:02";
    EXPECT_LT(capture.find(" C0 05\n"), capture.find(" 90 40 64")) << "the state comes first";
}

using testsupport::PrintTo;

struct OutcomeCase {
    const char* name;
    Bytes song;
    int exitStatus;
    std::string err;
};

class PlayerOutcome : public Player, public testing::WithParamInterface<OutcomeCase> {};

TEST_P(PlayerOutcome, ExitsWithItsStatusAndPrintsTheMessageBoxes) {
    PlayerRun run = PlayFile(GetParam().song);
    EXPECT_EQ(run.exitStatus, GetParam().exitStatus);
    EXPECT_EQ(run.err, GetParam().err);
}

Bytes NoteTracks(int format, int announced, int present) {
    Bytes file = smf::Header(format, announced, 96);
    for (int i = 0; i < present; ++i)
        file = smf::operator+(file, smf::Track({0x00, 0x90, 0x3C, 0x64}));
    return file;
}

INSTANTIATE_TEST_SUITE_P(
    Songs, PlayerOutcome,
    testing::Values(
        OutcomeCase{"NoHeader", smf::Tag("RIFF"), 1,
                    "Error: Bad File format - missing or invalid header\n"},
        OutcomeCase{"NoTracks", smf::Header(1, 0, 96), 1,
                    "Error: Strange File format - no tracks!\n"},
        OutcomeCase{"MissingTrack", NoteTracks(1, 2, 1), 1, "Error: Invalid track header\n"},
        OutcomeCase{"DivisionOfZero", smf::File(smf::Header(0, 1, 0), {{0x00, 0x90, 0x3C, 0x64}}),
                    1, "Error: Bad File format - missing or invalid header\n"},
        OutcomeCase{"FormatZeroWithThreeTracks", NoteTracks(0, 3, 3), 0,
                    "Warning: Invalid number of tracks for this file format.  Only first track "
                    "will play\n"},
        // Every track plays, with no box.
        OutcomeCase{"SeventeenTracks", NoteTracks(1, 17, 17), 0, ""}),
    [](const auto& test) { return std::string(test.param.name); });

// A name that cannot be read is said to be so, before (and instead of) any header message.
TEST_F(Player, SaysWhyAFileCannotBeOpened) {
    fs::create_directories(folder / "songs");
    for (const auto& [name, reason] :
         {std::pair<std::string, std::string>{"missing.mid", "No such file or directory"},
          {"songs", "is a directory"}}) {
        const std::string path = (folder / name).string();
        PlayerRun run = Play({"--output", "null", path});
        EXPECT_EQ(run.exitStatus, 1) << name;
        EXPECT_EQ(run.err, "quenbry-play: cannot open " + path + ": " + reason + "\n");
    }
}

struct FailingOutputCase {
    const char* name;
    std::vector<std::string> options;
    const char* environment;  // MPU401_OUTPUT for the run, or null
    const char* named;        // what the hint must name
    const char* notNamed;
};

class FailingOutput : public Player, public testing::WithParamInterface<FailingOutputCase> {};

// The device's line says what failed and names the setting that chose it.
TEST_P(FailingOutput, NamesWhatSetIt) {
    const fs::path path = Write("song.mid", ShortSong());
    std::vector<std::string> arguments = GetParam().options;
    arguments.push_back(path.string());
    if (GetParam().environment != nullptr) setenv("MPU401_OUTPUT", GetParam().environment, 1);
    PlayerRun run = Play(arguments);
    unsetenv("MPU401_OUTPUT");
    EXPECT_EQ(run.exitStatus, 1);
    EXPECT_NE(run.err.find("cannot open"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(GetParam().named), std::string::npos) << run.err;
    EXPECT_EQ(run.err.find(GetParam().notNamed), std::string::npos) << run.err;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, FailingOutput,
    testing::Values(
        FailingOutputCase{
            "OutputOption", {"--output", "nowhere"}, nullptr, "set --output", "MPU401_OUTPUT"},
        FailingOutputCase{"OutputVariable", {}, "nowhere", "set MPU401_OUTPUT", "--output"},
        FailingOutputCase{"SoundFontOption",
                          {"--output", "wav:out.wav", "--soundfont", "/no/such.sf2"},
                          nullptr,
                          "set --soundfont",
                          "MPU401_SOUNDFONT"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST_F(Player, RendersWithTheSoundFontItIsGiven) {
    const char* soundFont = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    if (soundFont == nullptr) GTEST_SKIP() << "no SoundFont for tests";
    const fs::path wav = folder / "out.wav";
    PlayerRun run = Play({"--soundfont", soundFont, "--output", "wav:" + wav.string(),
                          "--virtual-time", Write("song.mid", ShortSong()).string()});
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    std::error_code error;
    EXPECT_GT(fs::file_size(wav, error), 44u);
}

// On a terminal one line is drawn and redrawn in place; through a pipe nothing of it appears.
TEST_F(Player, ShowsTheStatusLineOnlyOnATerminal) {
    const fs::path path = Write("jig.mid", ShortSong());
    PlayerRun terminal = PlayOnTerminal({"--output", "null", "--virtual-time", path.string()});
    ASSERT_EQ(terminal.exitStatus, 0) << terminal.out;
    const size_t drawn = terminal.out.find("\r");
    ASSERT_NE(drawn, std::string::npos) << terminal.out;
    const std::string line = terminal.out.substr(drawn);
    // The song lasts one second: its length, and at the end all of it played.
    EXPECT_NE(line.find("\r0:01 / 0:01  jig.mid\x1b[K"), std::string::npos) << line;
    EXPECT_EQ(terminal.out.back(), '\n') << "the prompt starts on a line of its own";

    PlayerRun piped = Play({"--output", "null", "--virtual-time", path.string()});
    EXPECT_EQ(piped.exitStatus, 0);
    EXPECT_EQ(piped.err, "");
    EXPECT_EQ(piped.out.find("jig.mid"), std::string::npos);
}

TEST_F(Player, ShowsItsUsageForHelpAndForABadCommandLine) {
    PlayerRun help = Play({"--help"});
    EXPECT_EQ(help.exitStatus, 0);
    EXPECT_EQ(help.out.rfind("Usage: quenbry-play", 0), 0u) << help.out;
    PlayerRun bad = Play({"--bogus"});
    EXPECT_EQ(bad.exitStatus, 2);
    EXPECT_EQ(bad.err.rfind("quenbry-play: unknown option --bogus\nUsage:", 0), 0u) << bad.err;
}

TEST_F(Player, StopsCleanlyOnCtrlCWithNothingLeftSounding) {
    // Real time: 2000 short notes under a held sustain pedal, far longer than the test waits.
    Bytes track = {0x00, 0xB5, 0x40, 0x7F};
    for (int i = 0; i < 2000; ++i) {
        const uint8_t key = static_cast<uint8_t>(40 + i % 40);
        track = smf::operator+(track, Bytes{0x02, 0x95, key, 0x64, 0x02, 0x85, key, 0x00});
    }
    const fs::path path = Write("long.mid", smf::File(smf::Header(0, 1, 96), {track}));
    // Ctrl+C once notes have been played: the capture's first block reaches the file. A loaded
    // machine may take longer than the 300 ms to start the player and play the first notes.
    auto playing = [this] {
        std::error_code error;
        return fs::file_size(Capture(), error) > 0 && !error;
    };
    PlayerRun run =
        Play({"--output", "null", "--capture", Capture().string(), path.string()}, 300ms, playing);
    EXPECT_EQ(run.exitStatus, 130);
    const std::string capture = CaptureText();
    const size_t lastNote = capture.rfind(" 95 ");
    ASSERT_NE(lastNote, std::string::npos);
    const std::string after = capture.substr(lastNote);
    EXPECT_NE(after.find(" B5 40 00\n"), std::string::npos) << "the song's pedal let go";
    midi::NoteTracker tracker;
    for (const std::vector<uint8_t>& message : playertest::CapturedMessages(capture))
        tracker.Apply(message);
    EXPECT_EQ(tracker.SoundingNotes(), (std::vector<std::pair<int, int>>{}));
    EXPECT_LT(capture.size(), 2000u * 2 * 18);  // it did not play to the end
}

}  // namespace

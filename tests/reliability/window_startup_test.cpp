// The window started, as a user would, with an output that cannot be opened: it does not end,
// but comes up without sound (the MIDI Output dialog open with the reason), opens and plays the
// song named on its command line, and ends as closing does when asked to.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "smf/smf_bytes.h"
#include "tests/player/player_process.h"
#include "tests/support/test_folder.h"

namespace {

using namespace playertest;
using smf::Bytes;

TEST(WindowStartUp, AnOutputThatCannotOpenLeavesTheProgramRunningAndPlaying) {
    const testsupport::TestFolder folder("startup");
    const fs::path song = folder / "long.mid", capture = folder / "capture.txt";
    Bytes track;
    for (int i = 0; i < 4000; ++i) {
        track.insert(track.end(), {0x02, 0x90, 60, 0x40, 0x02, 0x80, 60, 0x00});
    }
    const Bytes bytes = smf::File(smf::Header(0, 1, 96), {track});
    std::ofstream(song, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));

    ProcessOptions options;
    options.environment = {
        {"MPU401_OUTPUT", "wav:" + (folder / "no-such-folder" / "out.wav").string()},
        {"MPU401_CAPTURE", capture.string()},
        {"QUENBRY_INI", (folder / "quenbry.ini").string()},
        {"QT_QPA_PLATFORM", "offscreen"}};
    options.arguments = {song.string()};
    options.signal = SIGTERM;
    // Notes have reached the capture: the window is up and the song plays, with no output.
    options.ready = [&capture] {
        std::error_code error;
        return fs::file_size(capture, error) > 0 && !error;
    };
    const ProcessRun run = RunProcess(QUENBRY_WINDOW, folder.Path(), options);
    EXPECT_EQ(run.exitStatus, 0) << run.err;
    EXPECT_TRUE(run.endedAfterSignal.has_value()) << "it ended before it was asked to";
    EXPECT_NE(run.err.find("no-such-folder/out.wav"), std::string::npos) << run.err;
    EXPECT_NE(ReadWhole(capture).find(" 90 3C 40"), std::string::npos);
}

}  // namespace

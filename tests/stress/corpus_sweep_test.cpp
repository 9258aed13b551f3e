// Every file of the corpus of broken songs goes through the Open command's check and, when it is
// accepted, through Play on the real sequencer, queue, output thread and software MPU-401 in
// virtual time. Each must be refused with its message or played, within a second, with no
// device error and nothing left sounding once the program has closed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "sequencer/playback_control.h"
#include "sequencer/user_messages.h"
#include "tests/stress/program_rig.h"
#include "tests/support/parse_reports.h"

namespace stress {
namespace {

namespace fs = std::filesystem;

// Play to idle again: a file that takes longer than this is stuck.
constexpr auto FileLimit = std::chrono::milliseconds(1000);
// How long a song of days plays before the user stops it.
constexpr auto LongSongPlay = std::chrono::milliseconds(50);

struct Expectation {
    std::string kind;  // "refused", "posts" or "posts-long"
    std::string what;  // the refusal text or the user messages
};

std::map<std::string, Expectation> ReadExpectations(const fs::path& corpus) {
    std::map<std::string, Expectation> expected;
    std::ifstream list(corpus / "expected.txt");
    for (std::string line; std::getline(list, line);) {
        const size_t tab = line.find('\t');
        const size_t colon = line.find(": ", tab);
        if (tab == std::string::npos || colon == std::string::npos) continue;
        expected[line.substr(0, tab)] = {line.substr(tab + 1, colon - tab - 1),
                                         line.substr(colon + 2)};
    }
    return expected;
}

std::vector<std::string> CorpusFiles(const fs::path& corpus) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(corpus)) {
        if (entry.is_regular_file() && entry.path().extension() == ".mid")
            files.push_back(fs::relative(entry.path(), corpus).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

struct SweepResult {
    std::string refusal;
    std::string posted;
    bool withinLimit = true;
    bool hung = false;
    std::vector<std::pair<int, int>> soundingAfterRun;  // once the run is over and drained
};

SweepResult PlayFile(ProgramRig& rig, const testsupport::MessageRecorder& observer,
                     const std::string& path, const Expectation& expected) {
    SweepResult result;
    if (!rig.Open(path, result.refusal)) {
        result.hung = true;
        return result;
    }
    if (!result.refusal.empty()) return result;
    const auto start = std::chrono::steady_clock::now();
    if (!rig.Play()) {
        result.hung = true;
        return result;
    }
    if (expected.kind == "posts-long") {
        rig.Messages().WaitFor(sequencer::UM_PLAYBACK_ENDED, 1, LongSongPlay);
        // The merge may be over and the song's last entries still going out (a wait of days
        // takes one queue entry): the user stops the song while its run goes on.
        if (sequencer::WorkerRunning(rig.Sequencer()) && !rig.Stop()) result.hung = true;
    }
    const auto left = FileLimit - (std::chrono::steady_clock::now() - start);
    result.withinLimit = rig.Messages().WaitFor(
        sequencer::UM_PLAYBACK_ENDED, 1,
        std::max(std::chrono::duration_cast<std::chrono::milliseconds>(left), 0ms));
    result.posted = MessageNames(rig.Messages().Messages());
    if (result.withinLimit && !rig.Drain()) result.hung = true;
    result.soundingAfterRun = SoundingOnceSettled(observer);
    return result;
}

TEST(CorpusSweep, EveryBrokenFileIsRefusedWithItsMessageOrPlayedWithinASecond) {
    const fs::path corpus = QUENBRY_CORPUS_DIR;
    const auto expectations = ReadExpectations(corpus);
    const auto files = CorpusFiles(corpus);
    ASSERT_FALSE(files.empty());

    for (const std::string& name : files) {
        SCOPED_TRACE(name);
        const auto found = expectations.find(name);
        ASSERT_NE(found, expectations.end()) << "expected.txt does not say what this file does";
        const Expectation& expected = found->second;

        auto observer = std::make_shared<testsupport::MessageRecorder>();
        auto probe = std::make_shared<DeviceProbe>(FaultPlan{}, 0);
        InstallProbedSoftwareMpu401(probe, observer);
        testsupport::CollectedParseReports reports;  // outlives the rig's workers
        testing::internal::CaptureStderr();
        SweepResult result;
        bool closed;
        {
            ProgramRig rig;
            if (rig.Started()) {
                result = PlayFile(rig, *observer, (corpus / name).string(), expected);
            } else {
                result.hung = true;
            }
            closed = rig.Close();
        }
        const std::string errors = testing::internal::GetCapturedStderr();

        EXPECT_FALSE(result.hung) << "a command did not return";
        EXPECT_TRUE(closed) << "closing the program did not finish";
        EXPECT_TRUE(result.withinLimit)
            << "still playing after a second; posted: " << result.posted;
        if (expected.kind == "refused") {
            EXPECT_EQ(result.refusal, "Error: " + expected.what);
        } else {
            EXPECT_EQ(result.refusal, "");
            EXPECT_EQ(result.posted, expected.what) << "parse reports:\n" << reports.Text();
        }
        EXPECT_EQ(errors, "") << "the device refused part of what the program sent";
        EXPECT_TRUE(result.soundingAfterRun.empty())
            << "a note sounds on once the song has stopped playing";
        EXPECT_TRUE(observer->SoundingNotes().empty()) << "a note sounds on after the close";
    }
    EXPECT_EQ(files.size(), expectations.size()) << "expected.txt lists files that are missing";
    RecordProperty("FilesSwept", static_cast<int>(files.size()));
    std::printf("swept %zu files\n", files.size());
}

}  // namespace
}  // namespace stress

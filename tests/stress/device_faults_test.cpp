// Faults at the device: control calls, reads and writes that fail or are held up, at random or
// every time, while songs play, stop, continue and open and keys are played. The output thread
// must print one line for every failure it is told of and go on; Stop, Open and closing the
// window must still finish.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "mpu/event_queue.h"
#include "sequencer/user_messages.h"
#include "tests/stress/program_rig.h"
#include "tests/stress/song_maker.h"
#include "tests/stress/stress_seed.h"
#include "tests/support/temp_path.h"

namespace stress {
namespace {

struct FaultCase {
    const char* name;
    FaultPlan plan;
    int rounds;  // how many times the scenario runs, each with its own seed
};

std::ostream& operator<<(std::ostream& out, const FaultCase& fault) {
    return out << fault.name;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

FaultCounts Sum(const FaultCounts& a, const FaultCounts& b) {
    return {a.failedControls + b.failedControls, a.failedReads + b.failedReads,
            a.failedWrites + b.failedWrites, a.delays + b.delays};
}

FaultCounts totalInjected;  // over the whole suite, for the figures it prints

class DeviceFaultTest : public testing::TestWithParam<FaultCase> {
  protected:
    void SetUp() override {
        for (int i = 0; i < 2; ++i) {
            paths[i] = testsupport::UniqueTempPath("faults-" + std::to_string(i) + ".mid");
            ASSERT_TRUE(WriteSongFile(paths[i], MakeSong({.seed = 11u + static_cast<uint64_t>(i),
                                                          .tracks = 3,
                                                          .eventsPerTrack = 30,
                                                          .division = 96,
                                                          .longestGap = 24})));
        }
    }
    void TearDown() override {
        for (const std::string& path : paths) std::remove(path.c_str());
    }

    // One run of the program under the plan: the user's commands while the device misbehaves.
    // Every command must come back; returns the failures injected.
    FaultCounts RunScenario(uint64_t seed) {
        auto observer = std::make_shared<testsupport::MessageRecorder>();
        auto probe = std::make_shared<DeviceProbe>(GetParam().plan, seed);
        probe->EnableFaults(false);
        InstallProbedSoftwareMpu401(probe, observer);
        testing::internal::CaptureStderr();
        {
            ProgramRig rig;
            EXPECT_TRUE(rig.Started());
            if (rig.Started()) {
                probe->EnableFaults(true);  // start-up itself is not under test here
                PlayThrough(rig);
                probe->EnableFaults(false);
                EXPECT_TRUE(rig.Close()) << "closing the window did not finish";
            }
        }
        const std::vector<std::string> printed = Lines(testing::internal::GetCapturedStderr());
        EXPECT_EQ(printed, probe->ExpectedErrorLines())
            << "the output thread must print one line for every failure it sees";
        EXPECT_TRUE(observer->SoundingNotes().empty()) << "a note sounds on after the close";
        return probe->Injected();
    }

    void PlayThrough(ProgramRig& rig) {
        std::string refusal;
        ASSERT_TRUE(rig.Open(paths[0], refusal)) << "Open did not finish";
        ASSERT_EQ(refusal, "");
        ASSERT_TRUE(rig.Play());
        PlayKeys(rig, 6);
        ASSERT_TRUE(rig.Stop()) << "Stop did not finish";
        rig.Messages().Clear();
        ASSERT_TRUE(rig.Continue());
        EXPECT_TRUE(rig.Messages().WaitFor(sequencer::UM_PLAYBACK_ENDED, 1, HangLimit))
            << "the continued song did not end";
        ASSERT_TRUE(rig.Play());
        ASSERT_TRUE(rig.Open(paths[1], refusal)) << "Open during playback did not finish";
        rig.Messages().Clear();
        ASSERT_TRUE(rig.Play());
        PlayKeys(rig, 4);
        EXPECT_TRUE(rig.Messages().WaitFor(sequencer::UM_PLAYBACK_ENDED, 1, HangLimit))
            << "the second song did not end";
        ASSERT_TRUE(rig.Play());
        ASSERT_TRUE(rig.Stop()) << "Stop did not finish";
        ASSERT_TRUE(rig.Drain());
    }

    // Notes from the keyboard, as the panel queues them, between the song's entries. The main
    // thread blocks while the queue is full, so this is a command that must come back too.
    static void PlayKeys(ProgramRig& rig, int count) {
        EXPECT_TRUE(rig.Run([&rig, count] {
            for (int i = 0; i < count; ++i) {
                mpu::QueueNote(rig.Queue(), 0, 0, 60 + i, 100, 1);
                mpu::QueueNote(rig.Queue(), 0, 0, 60 + i, 100, 0);
            }
        })) << "queuing keyboard notes did not finish";
    }

    std::string paths[2];
};

TEST_P(DeviceFaultTest, TheOutputThreadReportsEveryFailureAndEveryCommandFinishes) {
    const uint64_t first = StressSeed();
    FaultCounts injected;
    for (int round = 0; round < GetParam().rounds && !HasFailure(); ++round) {
        const uint64_t seed = first + static_cast<uint64_t>(round);
        SCOPED_TRACE("seed " + std::to_string(seed) + " (QUENBRY_STRESS_SEED replays it)");
        injected = Sum(injected, RunScenario(seed));
    }
    totalInjected = Sum(totalInjected, injected);
    std::printf("%s: %llu failed controls, %llu failed reads, %llu failed writes, %llu delays\n",
                GetParam().name, static_cast<unsigned long long>(injected.failedControls),
                static_cast<unsigned long long>(injected.failedReads),
                static_cast<unsigned long long>(injected.failedWrites),
                static_cast<unsigned long long>(injected.delays));
    std::printf("faults injected so far: %llu\n",
                static_cast<unsigned long long>(totalInjected.Total()));
    EXPECT_GT(injected.Total(), 0u);
}

constexpr auto ShortDelay = std::chrono::microseconds(300);

INSTANTIATE_TEST_SUITE_P(
    Faults, DeviceFaultTest,
    testing::Values(FaultCase{"random_failures_and_delays_on_every_kind_of_call",
                              {.controlFailure = 0.05,
                               .readFailure = 0.05,
                               .writeFailure = 0.05,
                               .delay = 0.05,
                               .longestDelay = ShortDelay},
                              20},
                    FaultCase{"control_calls_that_fail_often", {.controlFailure = 0.3}, 5},
                    FaultCase{"every_write_fails", {.writeFailure = 1.0}, 1},
                    FaultCase{"every_read_fails", {.readFailure = 1.0}, 1},
                    FaultCase{"every_call_held_up", {.delay = 1.0, .longestDelay = ShortDelay}, 1}),
    [](const testing::TestParamInfo<FaultCase>& caseInfo) {
        return std::string(caseInfo.param.name);
    });

}  // namespace
}  // namespace stress

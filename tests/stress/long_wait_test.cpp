// A delta of days goes to a device on the MPU-401's own protocol (the probe's) as a million
// timing overflows, one per request; the commands that stop a worker must not wait for them.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "sequencer/user_messages.h"
#include "smf/smf_bytes.h"
#include "tests/stress/program_rig.h"
#include "tests/support/temp_path.h"
#include "tests/support/wait_until.h"

namespace stress {
namespace {

class LongWaitTest : public testing::Test {
  protected:
    void SetUp() override {
        InstallProbedSoftwareMpu401(probe, observer);
        // A note, then the largest delta a file may hold (0x0FFFFFFF ticks, days at any
        // tempo), then its note-off.
        const smf::Bytes song =
            smf::File(smf::Header(0, 1, 96),
                      {{0x00, 0x90, 0x3C, 0x40, 0xFF, 0xFF, 0xFF, 0x7F, 0x80, 0x3C, 0x00}});
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()),
                   static_cast<std::streamsize>(song.size()));
        rig = std::make_unique<ProgramRig>();
        ASSERT_TRUE(rig->Started());
        std::string refusal;
        ASSERT_TRUE(rig->Open(path, refusal));
        ASSERT_EQ(refusal, "");
        ASSERT_TRUE(rig->Play());
        // Well into the wait: the note sounds and overflow entries are going out.
        ASSERT_TRUE(WaitUntil([this] { return probe->WriteCount() > 200; }));
    }
    void TearDown() override { std::remove(path.c_str()); }

    static bool WaitUntil(const std::function<bool()>& condition) {
        return testsupport::WaitUntil(condition, HangLimit);
    }

    std::string path = testsupport::UniqueTempPath("long-wait.mid");
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    std::shared_ptr<DeviceProbe> probe = std::make_shared<DeviceProbe>(FaultPlan{}, 0);
    std::unique_ptr<ProgramRig> rig;
};

TEST_F(LongWaitTest, StopDuringAWaitOfDaysReturnsAndSilencesTheNote) {
    ASSERT_TRUE(rig->Stop());
    ASSERT_TRUE(rig->Drain());
    EXPECT_TRUE(SoundingOnceSettled(*observer).empty());
    EXPECT_EQ(rig->Playing(), 0);
    EXPECT_TRUE(rig->Messages().WaitFor(sequencer::UM_PLAYBACK_ENDED, 1, HangLimit));
}

TEST_F(LongWaitTest, OpeningAnotherFileDuringAWaitOfDaysReturns) {
    std::string refusal;
    ASSERT_TRUE(rig->Open(path, refusal));
    EXPECT_EQ(refusal, "");
    ASSERT_TRUE(rig->Drain());
    EXPECT_TRUE(SoundingOnceSettled(*observer).empty());
}

TEST_F(LongWaitTest, ClosingTheWindowDuringAWaitOfDaysReturns) {
    EXPECT_TRUE(rig->Close());
    EXPECT_TRUE(observer->SoundingNotes().empty());
}

}  // namespace
}  // namespace stress

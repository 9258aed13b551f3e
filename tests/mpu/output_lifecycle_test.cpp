// Opening and closing the output, and closing while the output thread is blocked.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpu/event_queue.h"
#include "tests/mpu/output_fixture.h"

namespace {

using namespace mpu;
using namespace mputest;
using testsupport::CallKind;
using testsupport::ScopedScriptedDevice;
using Lines = std::vector<std::string>;

// --- close ---

TEST_F(OutputTest, CloseEndsAThreadBlockedInRtsQuietlyThenResetsAndClosesTheDevice) {
    // The scripted device has no request queued, so the thread takes this note and stays blocked
    // in its read, which is the state the close has to end.
    QueueNote(Queue(), 0, 0, 60, 1, 1);
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    ::testing::internal::CaptureStderr();
    // Closing on a background thread turns a hang into a failed assertion after five seconds.
    const bool closed = FinishedWithin(Background([this] { CloseOutput(*output); }), kLimit);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(closed);
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(output->outputThread.Running());
    const Lines calls = Describe(device->Calls());
    ASSERT_GE(calls.size(), 2u);
    // Only the last two calls are compared, and their order matters: the reset has to reach the
    // device before it is closed.
    EXPECT_EQ(Lines(calls.end() - 2, calls.end()), (Lines{"ctl 80:FF", "close"}));
    EXPECT_TRUE(device->CallsOf(CallKind::Write).empty());
}

TEST_F(OutputTest, CloseEndsAThreadWaitingOnAnEmptyRing) {
    ASSERT_TRUE(FinishedWithin(Background([this] { CloseOutput(*output); }), kLimit));
    EXPECT_FALSE(output->outputThread.Running());
    EXPECT_EQ(Describe(device->Calls()), (Lines{"interrupt", "ctl 80:FF", "close"}));
}

TEST_F(OutputTest, CloseReleasesAProducerBlockedOnAFullRingAndAWaitingDrain) {
    // Sixty notes are more than the ring holds, so with the thread stuck on the first one this
    // producer has to block partway.
    platform::Thread& producer = Background([this] {
        for (int i = 0; i < 60; ++i) QueueNote(Queue(), 0, 0, i, 1, 1);
    });
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    // Fifty milliseconds without the producer returning shows that it is blocked, and only then is
    // the ring checked for being full.
    EXPECT_FALSE(FinishedWithin(producer, 50ms));
    EXPECT_TRUE(QueueFull(Queue()));
    platform::Thread& drainer = Background([this] { DrainAndWait(Queue()); });
    ASSERT_TRUE(FinishedWithin(Background([this] { CloseOutput(*output); }), kLimit));
    EXPECT_TRUE(FinishedWithin(producer, kLimit));
    EXPECT_TRUE(FinishedWithin(drainer, kLimit));
}

TEST_F(OutputTest, ProducersReturnAtOnceAfterClose) {
    CloseOutput(*output);
    for (int i = 0; i < 60; ++i) QueueNote(Queue(), 0, 0, i, 1, 1);
    DrainAndWait(Queue());
    // An accepted note or drain marker would have moved this index on from zero.
    EXPECT_EQ(Queue().writeIndex, 0);
}

// --- open ---

TEST(OutputOpen, OpensTheMpu401DeviceWithControlValueOne) {
    ScopedScriptedDevice device;
    MpuOutput output;
    ASSERT_TRUE(OpenOutput(output));
    const Lines calls = Describe(device->Calls());
    ASSERT_GE(calls.size(), 2u);
    // The packet 01 00 is the value 1 as two bytes, low byte first.
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 2),
              (Lines{"open", "ctl 81:01 p=01 00 max=2 len=2"}));
    CloseOutput(output);
}

TEST(OutputOpen, FailsWithoutADeviceAndCloseIsStillSafe) {
    MpuOutput output;
    EXPECT_FALSE(OpenOutput(output));
    EXPECT_EQ(output.device, nullptr);
    StartOutput(output);  // nothing to start
    EXPECT_FALSE(output.outputThread.Exists());
    CloseOutput(output);
    CloseOutput(output);
}

TEST(OutputOpen, CloseWithoutStartOnlyResetsAndClosesTheDevice) {
    ScopedScriptedDevice device;
    MpuOutput output;
    ASSERT_TRUE(OpenOutput(output));
    device->ClearCalls();
    CloseOutput(output);
    // The interrupt is sent even though no thread was started, so the lines match those of a close
    // with an idle thread.
    EXPECT_EQ(Describe(device->Calls()), (Lines{"interrupt", "ctl 80:FF", "close"}));
}

}  // namespace

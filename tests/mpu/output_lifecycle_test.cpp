// Opening and closing the output, and flushing or closing while the output thread is blocked.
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

// --- flush ---

class FlushWhileBlockedTest : public OutputTest, public ::testing::WithParamInterface<int> {};

// Each count must fit in the ring, because the test queues the notes on its own thread and a
// producer blocks when the ring is full. With 1, nothing waits behind the entry held in RTS.
INSTANTIATE_TEST_SUITE_P(PendingEntries, FlushWhileBlockedTest, ::testing::Values(1, 5, 50));

// The thread holds the first entry in RTS, the rest wait behind it. After the flush none of them
// is sent; the request that RTS read meanwhile answers the first entry queued after the flush.
TEST_P(FlushWhileBlockedTest, NoEntryFromBeforeTheFlushIsSentAfterIt) {
    for (int i = 0; i < GetParam(); ++i) QueueNote(Queue(), 0, 0, i, 1, 1);
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    // The flush runs on a background thread so that one that hangs fails at the limit instead of
    // stopping the whole test run.
    ASSERT_TRUE(FinishedWithin(Background([this] { FlushQueue(Queue()); }), kLimit));
    QueueProgramChange(Queue(), 0, 4, 9);
    // One F0 is enough: it ends the read that was already blocked before the flush. Had the old
    // note kept its claim on that request, the write would start 00 90 and not 00 C4, which is
    // program change on channel 4.
    device->QueueRead({0xF0});
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Describe(device->Calls()), (Lines{"read 1 -> F0", "write 00 C4 09"}));
}

TEST_F(OutputTest, AfterAFlushTheNextEntriesGoOutFromSlotZeroInOrder) {
    QueueNote(Queue(), 0, 0, 60, 1, 1);
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    FlushQueue(Queue());
    QueueSustainOff(Queue());
    QueueAllNotesOff(Queue());
    // Reads with nothing scripted now get a request, so the many writes below need no request of
    // their own in the script.
    device->AnswerIdleReadsWith(0xF0);
    ASSERT_TRUE(Drain());
    const auto writes = Describe(device->CallsOf(CallKind::Write));
    // Each of the two calls sends one message per channel: 16 with controller 40, then 16 with
    // controller 7B. Index 16 is therefore the first All Notes Off, and the last write is the one
    // for channel F.
    ASSERT_EQ(writes.size(), 32u);
    EXPECT_EQ(writes.front(), "write 00 B0 40 00");
    EXPECT_EQ(writes[16], "write 00 B0 7B 00");
    EXPECT_EQ(writes.back(), "write 00 BF 7B 00");
}

TEST_F(OutputTest, FlushDuringAStreamOfEntriesNeverSendsOneQueuedBeforeIt) {
    device->AnswerIdleReadsWith(0xF0);
    for (int round = 0; round < 20; ++round) {
        // These notes go to channel 1 and the entry after the flush to channel 2, so a late note
        // shows up as status 91 instead of C2.
        for (int i = 0; i < 10; ++i) QueueNote(Queue(), 0, 1, i, 1, 1);
        FlushQueue(Queue());
        // The count must be taken after the flush has returned and before the new entry is queued.
        // Notes sent while the flush was still under way are allowed and fall below it.
        const size_t before = device->CallsOf(CallKind::Write).size();
        QueueProgramChange(Queue(), 0, 2, round);
        ASSERT_TRUE(Drain());
        const auto writes = Describe(device->CallsOf(CallKind::Write));
        ASSERT_GT(writes.size(), before);
        // Whatever went out before the flush returned, only the new entry follows it.
        EXPECT_EQ(Lines(writes.begin() + static_cast<ptrdiff_t>(before), writes.end()),
                  (Lines{"write 00 C2 " + Hex({static_cast<uint8_t>(round)})}));
    }
}

// --- close ---

TEST_F(OutputTest, CloseEndsAThreadBlockedInRtsQuietlyThenResetsAndClosesTheDevice) {
    QueueNote(Queue(), 0, 0, 60, 1, 1);
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    ::testing::internal::CaptureStderr();
    // Standard error is captured around the close because the read it breaks off must not be
    // reported as an RTS error.
    const bool closed = FinishedWithin(Background([this] { CloseOutput(*output); }), kLimit);
    const std::string errors = ::testing::internal::GetCapturedStderr();
    // Asserted only after the capture has ended, since a failed ASSERT returns from the test at
    // once.
    ASSERT_TRUE(closed);
    EXPECT_EQ(errors, "");
    EXPECT_FALSE(output->outputThread.Running());
    const Lines calls = Describe(device->Calls());
    ASSERT_GE(calls.size(), 2u);
    // Only the last two calls are compared, because the broken-off read comes before them in the
    // list.
    EXPECT_EQ(Lines(calls.end() - 2, calls.end()), (Lines{"ctl 80:FF", "close"}));
    EXPECT_TRUE(device->CallsOf(CallKind::Write).empty());
}

TEST_F(OutputTest, CloseEndsAThreadWaitingOnAnEmptyRing) {
    // Nothing is queued, so the thread waits for an entry and not in a device read. No read
    // appears in the traffic below.
    ASSERT_TRUE(FinishedWithin(Background([this] { CloseOutput(*output); }), kLimit));
    EXPECT_FALSE(output->outputThread.Running());
    EXPECT_EQ(Describe(device->Calls()), (Lines{"interrupt", "ctl 80:FF", "close"}));
}

TEST_F(OutputTest, CloseReleasesAProducerBlockedOnAFullRingAndAWaitingDrain) {
    platform::Thread& producer = Background([this] {
        // 60 notes are more than the ring holds. No request ever comes, so no slot is freed and
        // the producer stays blocked.
        for (int i = 0; i < 60; ++i) QueueNote(Queue(), 0, 0, i, 1, 1);
    });
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    // The 50 ms also give the producer time to fill the ring before QueueFull is checked.
    EXPECT_FALSE(FinishedWithin(producer, 50ms));
    EXPECT_TRUE(QueueFull(Queue()));
    platform::Thread& drainer = Background([this] { DrainAndWait(Queue()); });
    ASSERT_TRUE(FinishedWithin(Background([this] { CloseOutput(*output); }), kLimit));
    EXPECT_TRUE(FinishedWithin(producer, kLimit));
    EXPECT_TRUE(FinishedWithin(drainer, kLimit));
}

TEST_F(OutputTest, ProducersReturnAtOnceAfterClose) {
    CloseOutput(*output);
    // Queued on the test's own thread: with nobody left to empty the ring, a producer that still
    // waited for room would hang here. The write index of 0 shows that neither the notes nor the
    // drain marker were stored.
    for (int i = 0; i < 60; ++i) QueueNote(Queue(), 0, 0, i, 1, 1);
    DrainAndWait(Queue());
    EXPECT_EQ(Queue().writeIndex, 0);
}

// --- open ---

TEST(OutputOpen, OpensTheMpu401DeviceWithControlValueOne) {
    ScopedScriptedDevice device;
    MpuOutput output;
    ASSERT_TRUE(OpenOutput(output));
    const Lines calls = Describe(device->Calls());
    ASSERT_GE(calls.size(), 2u);
    // The value is sent as two bytes, low byte first, so 1 appears as 01 00.
    EXPECT_EQ(Lines(calls.begin(), calls.begin() + 2),
              (Lines{"open", "ctl 81:01 p=01 00 max=2 len=2"}));
    CloseOutput(output);
}

TEST(OutputOpen, FailsWithoutADeviceAndCloseIsStillSafe) {
    // No ScopedScriptedDevice exists in this test, which is why the open fails. The two closes
    // check that an output that never opened can be closed, and closed again.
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
    // Drops the calls made by the open, so that the list below is the close alone.
    device->ClearCalls();
    CloseOutput(output);
    EXPECT_EQ(Describe(device->Calls()), (Lines{"interrupt", "ctl 80:FF", "close"}));
}

}  // namespace

// The output thread's device traffic for each kind of entry, and its error lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "mpu/event_queue.h"
#include "tests/mpu/output_fixture.h"

namespace {

using namespace mpu;
using namespace mputest;
using testsupport::CallKind;
using testsupport::ScriptedDevice;
using Lines = std::vector<std::string>;

// What the device sees ahead of a command while the sequencer runs. The read between the 00 00 and
// 01 00 settings returns at once even with nothing queued, which is why its line ends empty here;
// a case with pending input has to spell out its own list.
const Lines kPause = {"write FC", "ctl 80:05", "ctl 81:01 p=00 00 max=2 len=2", "read 20 ->",
                      "ctl 81:01 p=01 00 max=2 len=2"};

// Puts the command's lines between the pause and the restart. An empty list leaves the restart
// right after the pause, which is what a refused command must produce.
Lines Paused(Lines command) {
    Lines traffic = kPause;
    traffic.insert(traffic.end(), command.begin(), command.end());
    traffic.push_back("ctl 80:0A");
    return traffic;
}

// Six bytes, so the expected line shows max=6 len=6, and its data part 06 00 is that count again
// as two bytes, low byte first.
const uint8_t kSysex[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};

// Fields other than the kind and the count stay zero through the value initialisation.
QueueEntry EntryOfKind(uint8_t kind) {
    QueueEntry entry{};
    entry.kind = kind;
    entry.count = 4;
    return entry;
}

// One row of the table. The script prepares the device before produce queues the entries. The
// traffic is compared whole and in order, and the error text exactly, newline included, so an
// empty string means that nothing may be printed.
struct TrafficCase {
    const char* name;
    std::function<void(ScriptedDevice&)> script;
    std::function<void(EventQueue&)> produce;
    Lines traffic;
    std::string errors;  // what standard error must show
};

// GoogleTest finds this overload by argument type and prints the case's name in a failure instead
// of the raw bytes of the struct.
void PrintTo(const TrafficCase& c, std::ostream* os) {
    *os << c.name;
}

class TrafficTest : public OutputTest, public ::testing::WithParamInterface<TrafficCase> {};

// The names hold spaces, which GoogleTest does not allow in a test name, so the cases are numbered
// by position; inserting one in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Entries, TrafficTest,
    ::testing::Values(
        TrafficCase{"a data entry goes out in one write after the request",
                    [](ScriptedDevice& d) { d.QueueRead({0xF0}); },
                    [](EventQueue& q) { QueueNote(q, 0, 3, 0x3C, 0x64, 1); },
                    {"read 1 -> F0", "write 00 93 3C 64"},
                    ""},
        TrafficCase{
            "bytes below F0 before the request are read and skipped",
            [](ScriptedDevice& d) {
                // Input is read one byte at a time: 12, 7F and EF are below F0 and lead to another
                // read, and the fourth byte releases the write. That write is the wait 9, then C0
                // for channel 0, then program 5.
                d.QueueRead({0x12, 0x7F, 0xEF, 0xF0});
            },
            [](EventQueue& q) { QueueProgramChange(q, 9, 0, 5); },
            {"read 1 -> 12", "read 1 -> 7F", "read 1 -> EF", "read 1 -> F0", "write 09 C0 05"},
            ""},
        TrafficCase{"any byte of F0 or above counts as the request",
                    [](ScriptedDevice& d) { d.QueueRead({0xFC}); },
                    [](EventQueue& q) { QueueProgramChange(q, 0, 0, 5); },
                    {"read 1 -> FC", "write 00 C0 05"},
                    ""},
        TrafficCase{"a read of zero bytes is no request",
                    [](ScriptedDevice& d) {
                        // The empty read must lead to a second read and not to a write, so the
                        // entry goes out only after the F0 that follows.
                        d.QueueEmptyRead();
                        d.QueueRead({0xF0});
                    },
                    [](EventQueue& q) { QueueProgramChange(q, 0, 0, 5); },
                    {"read 1 ->", "read 1 -> F0", "write 00 C0 05"},
                    ""},
        TrafficCase{"a long wait goes out as overflow marks, each answering a request",
                    [](ScriptedDevice& d) {
                        // A wait of 500 is 2 * 240 + 20: two F8 marks, then the note with the
                        // remaining 20 (0x14) as its wait. Three writes need three requests.
                        d.QueueRead({0xF0, 0xF0, 0xF0});
                    },
                    [](EventQueue& q) { QueueNote(q, 500, 0, 0x3C, 0x64, 1); },
                    {"read 1 -> F0", "write F8", "read 1 -> F0", "write F8", "read 1 -> F0",
                     "write 14 90 3C 64"},
                    ""},
        TrafficCase{"a command with data is sent inside the pause and restart",
                    [](ScriptedDevice& d) {
                        // Both bytes are swallowed by the read inside the pause, even the F0 that
                        // would otherwise count as a request. The command itself waits for no
                        // request.
                        d.QueueRead({0xFE, 0xF0});
                    },
                    [](EventQueue& q) { QueueCommandData(q, 0xE0, 0x64); },
                    {"write FC", "ctl 80:05", "ctl 81:01 p=00 00 max=2 len=2",
                     "read 20 -> FE F0",  // pending input is thrown away
                     "ctl 81:01 p=01 00 max=2 len=2",
                     "ctl 80:E0 p=64 max=1 len=1 d=01 00 max=2 len=2", "ctl 80:0A"},
                    ""},
        TrafficCase{"a command without data is sent with no packets", [](ScriptedDevice&) {},
                    [](EventQueue& q) { QueueCommand(q, 0xC4); }, Paused({"ctl 80:C4"}), ""},
        TrafficCase{"a refused command is reported and playback still restarts",
                    [](ScriptedDevice&) {}, [](EventQueue& q) { QueueCommand(q, 0xAC); },
                    Paused({}), "Internal error (MPUSendCommand): MPUFF06: Illegal command\n"},
        TrafficCase{"a system-exclusive message goes out as command DF", [](ScriptedDevice&) {},
                    [](EventQueue& q) { QueueSystemExclusive(q, 0, kSysex, sizeof kSysex); },
                    Paused({"ctl 80:DF p=F0 7E 7F 09 01 F7 max=6 len=6 d=06 00 max=2 len=2"}), ""},
        TrafficCase{"an entry of an unknown kind is reported and skipped",
                    [](ScriptedDevice& d) { d.QueueRead({0xF0}); },
                    [](EventQueue& q) {
                        // The unknown entry uses up no request: the single F0 is still there for
                        // the program change behind it.
                        QueueRawEntry(q, EntryOfKind(7));
                        QueueProgramChange(q, 0, 0, 5);
                    },
                    {"read 1 -> F0", "write 00 C0 05"},
                    "Internal error (SendMessages): Invalid Entry type\n"},
        TrafficCase{"a failed write is reported with the driver's text",
                    [](ScriptedDevice& d) {
                        // The write stays in the log with its error code appended, and it is not
                        // tried again.
                        d.QueueRead({0xF0});
                        d.FailNext(CallKind::Write, 0xFF02);
                    },
                    [](EventQueue& q) { QueueNote(q, 0, 3, 0x3C, 0x64, 1); },
                    {"read 1 -> F0", "write 00 93 3C 64 !FF02"},
                    "Internal error (MPUSendData): MPUFF02: No ACK\n"},
        TrafficCase{"a failed read drops the entry and the next one still goes",
                    [](ScriptedDevice& d) {
                        // The failure hits the first read and leaves the queued F0 in place.
                        // Program 1 is lost with its read, and the F0 then answers for program 2.
                        d.FailNext(CallKind::Read, 0xFF01);
                        d.QueueRead({0xF0});
                    },
                    [](EventQueue& q) {
                        QueueProgramChange(q, 0, 0, 1);
                        QueueProgramChange(q, 0, 0, 2);
                    },
                    {"read 1 -> !FF01", "read 1 -> F0", "write 00 C0 02"},
                    "Internal error (RTS): MPUFF01: Command timeout\n"},
        TrafficCase{"a failed command with data is reported and playback still restarts",
                    [](ScriptedDevice& d) { d.FailNextControl(0x80, 0xE0, 0xFF03); },
                    [](EventQueue& q) { QueueCommandData(q, 0xE0, 0x64); },
                    Paused({"ctl 80:E0 p=64 max=1 len=1 d=01 00 max=2 len=2 !FF03"}),
                    "Internal error (MPUSendCommandData): MPUFF03: Invalid buffer size\n"},
        TrafficCase{"a failed command with a platform code gives the unknown text",
                    [](ScriptedDevice& d) { d.FailNextControl(0x80, 0xC4, 0x1F); },
                    [](EventQueue& q) { QueueCommand(q, 0xC4); }, Paused({"ctl 80:C4 !001F"}),
                    "Internal error (MPUSendCommand): MPU: UNKNOWN ERROR\n"},
        TrafficCase{"a failed system-exclusive message is reported",
                    [](ScriptedDevice& d) { d.FailNextControl(0x80, 0xDF, 0xFF01); },
                    [](EventQueue& q) { QueueSystemExclusive(q, 0, kSysex, sizeof kSysex); },
                    Paused({"ctl 80:DF p=F0 7E 7F 09 01 F7 max=6 len=6 d=06 00 max=2 len=2 !FF01"}),
                    "Internal error (MPUSendCommandData): MPUFF01: Command timeout\n"}),
    [](const auto& caseInfo) { return "Case" + std::to_string(caseInfo.index); });

TEST_P(TrafficTest, SendsExactlyThisTrafficAndPrintsExactlyTheseLines) {
    // The script has to run before anything is queued, or the thread could reach the device before
    // its answers and failures are set up.
    GetParam().script(*device);
    ::testing::internal::CaptureStderr();
    GetParam().produce(Queue());
    // The drain makes sure the thread has dealt with the entries, and so printed its error lines,
    // before the captured text is collected. The result is asserted only after that, because a
    // failed assertion leaves the test and would leave the capture open.
    const bool drained = Drain();
    const std::string errors = ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(drained);
    EXPECT_EQ(Describe(device->Calls()), GetParam().traffic);
    EXPECT_EQ(errors, GetParam().errors);
}

TEST_F(OutputTest, TheRingMovesOnByOneAfterAnEntryOfUnknownKind) {
    ::testing::internal::CaptureStderr();
    // The error line this entry causes is captured only to keep it out of the test output; its
    // text is checked in the traffic table.
    QueueRawEntry(Queue(), EntryOfKind(7));
    const bool drained = Drain();
    ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(drained);
    EXPECT_EQ(Queue().readIndex.load(), 2);  // the entry and the drain marker
    // Neither the unknown entry nor the drain marker may cause any device call.
    EXPECT_EQ(device->CallCount(), 0u);
}

TEST_F(OutputTest, EntriesQueuedWhileTheThreadWasBusyAreAllConsumedAfterOneWakeUp) {
    QueueNote(Queue(), 0, 0, 60, 1, 1);
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));  // busy with the first entry
    for (int program = 1; program <= 3; ++program) QueueProgramChange(Queue(), 0, 0, program);
    // The posts pile up while the thread sits in the device read, and the note's own post is no
    // longer among them.
    EXPECT_EQ(Queue().EntriesAvailable.PostCount(), 3u);
    // One request for the note and one for each of the three program changes.
    device->QueueRead({0xF0, 0xF0, 0xF0, 0xF0});
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Describe(device->CallsOf(CallKind::Write)),
              (Lines{"write 00 90 3C 01", "write 00 C0 01", "write 00 C0 02", "write 00 C0 03"}));
}

TEST_F(OutputTest, DrainAndWaitReturnsOnlyAfterEveryEarlierEntryHasReachedTheDevice) {
    QueueNote(Queue(), 0, 0, 60, 1, 1);
    QueueNote(Queue(), 0, 0, 62, 1, 1);
    platform::Thread& drainer = Background([this] { DrainAndWait(Queue()); });
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    // A short limit is enough to show that the drain has not returned; a longer one would only
    // slow the test.
    EXPECT_FALSE(FinishedWithin(drainer, 30ms));
    // One request lets exactly one note out, so the drain marker still has the second note ahead
    // of it.
    device->QueueRead({0xF0});
    EXPECT_FALSE(FinishedWithin(drainer, 30ms));  // one entry still waits for its request
    device->QueueRead({0xF0});
    ASSERT_TRUE(FinishedWithin(drainer, kLimit));
    EXPECT_EQ(device->CallsOf(CallKind::Write).size(), 2u);
}

// --- start and stop ---

class StoppedOutputTest : public OutputTest {
  protected:
    // SetUp then only opens the device, so a test can start the output itself and see the start
    // commands, which SetUp would otherwise have cleared from the log.
    bool StartsOutput() const override { return false; }
};

TEST_F(StoppedOutputTest, StartOutputSelectsTrackOneClearsTheCountersAndStartsPlayback) {
    StartOutput(*output);
    EXPECT_EQ(Describe(device->Calls()),
              (Lines{"ctl 80:EC p=01 max=1 len=1 d=01 00 max=2 len=2", "ctl 80:B8", "ctl 80:0A"}));
    EXPECT_TRUE(output->SequencerRunning.load());
    EXPECT_TRUE(output->outputThread.Running());
}

TEST_F(StoppedOutputTest, StopOutputEndsTheDataStopsAndClearsThePlayMap) {
    StartOutput(*output);
    device->ClearCalls();
    // The last of the three stop commands fails, so the earlier two must still be sent and the
    // failure must come back as the result.
    device->FailNextControl(0x80, 0xB9, 0xFF01);
    EXPECT_EQ(StopOutput(*output), MPU_FAILURE);
    EXPECT_EQ(Describe(device->Calls()), (Lines{"write FC", "ctl 80:05", "ctl 80:B9 !FF01"}));
    // A stop with a failed command still counts as stopped, and a second stop reports success.
    EXPECT_FALSE(output->SequencerRunning.load());
    EXPECT_EQ(StopOutput(*output), 0);
}

// Virtual time: a device whose clock jumps to each due event takes a wait of any length in one
// exchange; the event after it still answers a request of its own.
TEST_F(StoppedOutputTest, ADeviceInVirtualTimeTakesARunOfOverflowsInOneCall) {
    // Set before StartOutput, while there is no output thread that could be reading it.
    output->device->info[MPU_INFO_FEATURES] = MPU_FEATURE_OVERFLOW_RUNS;
    StartOutput(*output);
    device->ClearCalls();
    // Two requests cover everything: one for the whole run of overflows and one for the note.
    device->QueueRead({0xF0, 0xF0});
    QueueNote(Queue(), 0x0FFFFFFF, 0, 0x3C, 0x64, 1);  // 1,118,481 overflows (0x111111), then 15
    ASSERT_TRUE(Drain());
    // The run goes out as a control call and not as a write. Its packet 11 11 11 00 is the count
    // 0x00111111 in four bytes, low byte first.
    EXPECT_EQ(Describe(device->Calls()),
              (Lines{"read 1 -> F0", "ctl 81:03 p=11 11 11 00 max=4 len=4", "read 1 -> F0",
                     "write 0F 90 3C 64"}));
}

TEST_F(StoppedOutputTest, WhileTheSequencerIsStoppedACommandGoesOutWithoutThePause) {
    StartOutput(*output);
    // Stopping the sequencer leaves the output thread alive, so the queue is still served; only
    // the pause and the restart around a command fall away.
    StopOutput(*output);
    device->ClearCalls();
    QueueCommand(Queue(), 0xC4);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Describe(device->Calls()), (Lines{"ctl 80:C4"}));
}

}  // namespace

// On the real clock a run goes out one 0xF8 per request from its slot, so a stop in the middle
// of it drops the rest of the run like any queued entry.
TEST_F(OutputTest, AStopInTheMiddleOfALongWaitDropsTheRestOfIt) {
    // A wait of 2400 makes exactly ten overflows. The two requests below let two of them out,
    // which leaves eight for the stop to drop.
    QueueNote(Queue(), 10 * 240, 0, 60, 1, 1);
    device->QueueRead({0xF0, 0xF0});
    // The writes are awaited first because the thread may already have been blocked in a read
    // before the two requests were queued, so a blocked read alone would prove nothing.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return device->CallsOf(CallKind::Write).size() == 2; },
                                       kLimit));
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));  // the third overflow waits for its request
    StopSong(Queue());
    // The stop has to be finished before new entries are accepted, or its discard could take the
    // new note as well. It also reads away pending input, so the next request is queued only after
    // it.
    WaitStopSettled(Queue());
    AcceptSongEntries(Queue());
    QueueNote(Queue(), 5, 0, 62, 1, 1);
    // One request is enough only if no overflow is left: the new note goes out at once with its
    // own wait of 5.
    device->QueueRead({0xF0});
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Describe(device->CallsOf(CallKind::Write)),
              (Lines{"write F8", "write F8", "write 05 90 3E 01"}));
}

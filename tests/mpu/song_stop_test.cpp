// Stop, the immediate lane, what has sounded and the start-up mend, as device traffic.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "mpu/event_queue.h"
#include "tests/mpu/output_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/wait_until.h"

namespace {

using namespace mpu;
using namespace mputest;
using testsupport::CallKind;
using testsupport::DeviceCall;
using Lines = std::vector<std::string>;

// "want to send" on track 1 with one channel message.
std::string WantToSend(const std::string& message, int length) {
    // The length appears three times: as the two sizes of the parameter and as the low byte of the
    // two-byte data. The 0 put in front of it there limits this helper to lengths of one digit.
    const std::string count = std::to_string(length);
    return "ctl 80:D0 p=" + message + " max=" + count + " len=" + count + " d=0" + count +
           " 00 max=2 len=2";
}

// Stop's part on the device: the held event dropped, play started again, then the silence of
// what the song left sounding, each message ("80 3C 00") sent as "want to send".
Lines StopTraffic(const Lines& silence) {
    Lines traffic = {"ctl 80:05",  "ctl 81:01 p=00 00 max=2 len=2",
                     "read 20 ->", "ctl 81:01 p=01 00 max=2 len=2",
                     "ctl 80:B8",  "ctl 80:0A"};
    for (const std::string& message : silence) traffic.push_back(WantToSend(message, 3));
    return traffic;
}

// A read that a wake ended delivers nothing; when it falls depends on the threads, not on the code.
Lines WithoutWokenReads(const std::vector<DeviceCall>& calls) {
    Lines lines = Describe(calls);
    // Matches only one-byte reads that brought nothing. The stop's own read of 20 and reads that
    // delivered a request stay in the list.
    lines.erase(std::remove(lines.begin(), lines.end(), "read 1 ->"), lines.end());
    return lines;
}

// The position follows from the sequence, so tag 3 stands at 3000 microseconds. Tests number their
// tags from 1, because a sounded sequence of 0 means that nothing has sounded yet.
SongTag Tag(uint64_t sequence) {
    return SongTag{sequence, static_cast<int64_t>(sequence) * 1000};
}

class SongStopTest : public OutputTest {
  protected:
    // The thread has handed over the first of three notes and waits for the device's next request.
    void PlayFirstOfThreeNotes() {
        // Only one request, so the thread can send the first note and no more.
        device->QueueRead({0xF0});
        // The notes are 60, 62 and 64, hex 3C, 3E and 40, each with a wait of 10 and its own tag.
        for (uint64_t i = 1; i <= 3; ++i)
            QueueNote(Queue(), 10, 0, 58 + 2 * static_cast<int>(i), 100, 1, Tag(i));
        ASSERT_TRUE(device->WaitUntil(
            [](const std::vector<DeviceCall>& calls) {
                return std::count_if(calls.begin(), calls.end(), [](const DeviceCall& c) {
                           return c.kind == CallKind::Write;
                       }) == 1;
            },
            kLimit));
        // Without this second wait a test could go on before the thread has come to wait for the
        // second note's request, and would not start from a fixed state.
        ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    }
    bool StopSettled() {
        return FinishedWithin(Background([this] { WaitStopSettled(Queue()); }), kLimit);
    }
};

TEST_F(SongStopTest, StopWhileTheThreadWaitsForARequestDropsTheSongAndEndsTheHeldNote) {
    PlayFirstOfThreeNotes();
    device->ClearCalls();
    StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    // Whether the held note began is not known: its note-off goes all the same.
    EXPECT_EQ(WithoutWokenReads(device->Calls()), StopTraffic({"80 3C 00"}));
    EXPECT_EQ(Queue().entryCount.load(), 0);
    EXPECT_EQ(Sounded(Queue()).sequence, 0u);  // the held note never played
}

// What a stop ends when notes are also played live: what the song left sounding (its notes still
// down, its pedals), never a key or a pedal that the lane holds.
using Message = std::vector<uint8_t>;
struct LaneAtStopCase {
    const char* name;
    std::vector<Message> song;  // each played, in order
    bool lastHeld;              // the last is handed over and not known to have played
    std::vector<Message> lane;  // sent on the lane before the stop
    Lines silence;              // what the stop sends
};

std::string HexOf(const Message& message) {
    std::string text;
    char byte[4];
    for (const uint8_t value : message) {
        std::snprintf(byte, sizeof byte, "%s%02X", text.empty() ? "" : " ", value);
        text += byte;
    }
    return text;
}

void QueueSongMessage(EventQueue& queue, const Message& message, SongTag tag) {
    QueueChannelMessage(queue, 0, message[0] & 0x0F, message[0] & 0xF0, message[1], message[2],
                        tag);
}

class LaneAtStopTest : public SongStopTest, public testing::WithParamInterface<LaneAtStopCase> {
  protected:
    size_t Writes() {
        const auto calls = device->Calls();
        return static_cast<size_t>(std::count_if(
            calls.begin(), calls.end(), [](const auto& c) { return c.kind == CallKind::Write; }));
    }
    // The song's messages handed over one by one as the device asks; a wait after them is handed
    // over last, so that each has played, unless the last is to be held.
    void PlaySong(const std::vector<Message>& song, bool lastHeld) {
        const size_t entries = song.size() + (lastHeld ? 0 : 1);
        device->QueueRead(std::vector<uint8_t>(entries, 0xF0));
        for (size_t i = 0; i < song.size(); ++i) QueueSongMessage(Queue(), song[i], Tag(i + 1));
        if (!lastHeld) QueueWait(Queue(), 10);
        ASSERT_TRUE(testsupport::WaitUntil([&] { return Writes() == entries; }, kLimit));
        // A held tagged entry keeps the thread in the device read until the device says it has
        // played; after an untagged wait it waits for work instead.
        if (lastHeld) {
            ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
        }
    }
    void PlayLane(const std::vector<Message>& lane) {
        for (const Message& message : lane) {
            const std::string sent = WantToSend(HexOf(message), 3);
            device->ClearCalls();
            QueueImmediateChannelMessage(Queue(), message[0] & 0x0F, message[0] & 0xF0, message[1],
                                         message[2]);
            ASSERT_TRUE(device->WaitUntil(
                [&](const std::vector<DeviceCall>& calls) {
                    const Lines lines = Describe(calls);
                    return std::find(lines.begin(), lines.end(), sent) != lines.end();
                },
                kLimit));
        }
    }
};

const LaneAtStopCase kLaneAtStopCases[] = {
    {"a note the song left down ends and a key held live sounds on",
     {{0x90, 0x3C, 0x64}},
     false,
     {{0x90, 0x40, 0x50}},
     {"80 3C 00"}},
    {"a key the song and the lane both hold is left to the lane's release",
     {{0x90, 0x3C, 0x64}},
     false,
     {{0x90, 0x3C, 0x50}},
     {}},
    {"a key the lane let go before the stop is the song's to end",
     {{0x90, 0x3C, 0x64}},
     false,
     {{0x90, 0x3C, 0x50}, {0x80, 0x3C, 0x00}},
     {"80 3C 00"}},
    {"a key struck twice live and let go once is still held",
     {{0x90, 0x3C, 0x64}},
     false,
     {{0x90, 0x3C, 0x50}, {0x90, 0x3C, 0x50}, {0x90, 0x3C, 0x00}},
     {}},
    {"the song's pedal is let go except on a channel where the lane's is down",
     {{0xB0, 0x40, 0x7F}, {0xB1, 0x40, 0x7F}, {0x91, 0x3C, 0x64}},
     false,
     {{0xB0, 0x40, 0x7F}},
     {"B1 40 00", "81 3C 00"}},
    {"a note the song let go under its pedal ends with the pedal",
     {{0xB2, 0x40, 0x7F}, {0x92, 0x3C, 0x64}, {0x82, 0x3C, 0x00}},
     false,
     {},
     {"B2 40 00"}},
    {"a song that ended its notes and let its pedal go leaves nothing to end",
     {{0xB3, 0x40, 0x7F}, {0x93, 0x3C, 0x64}, {0x93, 0x3C, 0x00}, {0xB3, 0x40, 0x00}},
     false,
     {{0x95, 0x30, 0x50}},
     {}},
    {"a release held by the device, not known to have played, is sent again",
     {{0x90, 0x3C, 0x64}, {0x80, 0x3C, 0x00}},
     true,
     {},
     {"80 3C 00"}},
    {"a held start on a key the lane holds is left to the lane",
     {{0x90, 0x3C, 0x64}},
     true,
     {{0x90, 0x3C, 0x50}},
     {}},
    {"a held pedal press counts as down", {{0xB4, 0x40, 0x7F}}, true, {}, {"B4 40 00"}},
};

INSTANTIATE_TEST_SUITE_P(LiveNotes, LaneAtStopTest, testing::ValuesIn(kLaneAtStopCases),
                         [](const testing::TestParamInfo<LaneAtStopCase>& param) {
                             return testsupport::CaseName(param.param.name);
                         });

TEST_P(LaneAtStopTest, TheStopEndsWhatTheSongLeftSoundingAndNothingTheLaneHolds) {
    ASSERT_NO_FATAL_FAILURE(PlaySong(GetParam().song, GetParam().lastHeld));
    ASSERT_NO_FATAL_FAILURE(PlayLane(GetParam().lane));
    device->ClearCalls();
    StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    EXPECT_EQ(WithoutWokenReads(device->Calls()), StopTraffic(GetParam().silence));
    // A second stop finds nothing of the song left to end.
    device->ClearCalls();
    StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    EXPECT_EQ(WithoutWokenReads(device->Calls()), StopTraffic({}));
}

// A note the stop left to the lane gets the song's note-off right after the lane's own, so the
// device is sent a note-off for every note-on.
TEST_F(LaneAtStopTest, TheSongsNoteOffOfAKeyLeftToTheLaneFollowsTheLanesRelease) {
    ASSERT_NO_FATAL_FAILURE(PlaySong({{0x90, 0x3C, 0x64}, {0x91, 0x3E, 0x64}}, false));
    ASSERT_NO_FATAL_FAILURE(PlayLane({{0x90, 0x3C, 0x50}, {0x91, 0x3E, 0x50}}));
    device->ClearCalls();
    StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    EXPECT_EQ(WithoutWokenReads(device->Calls()), StopTraffic({}));
    device->ClearCalls();
    QueueImmediateChannelMessage(Queue(), 0, 0x90, 0x3C, 0);
    QueueImmediateChannelMessage(Queue(), 1, 0xB0, 0x7B, 0);
    const Lines expected = {WantToSend("90 3C 00", 3), WantToSend("80 3C 00", 3),
                            WantToSend("B1 7B 00", 3), WantToSend("81 3E 00", 3)};
    ASSERT_TRUE(device->WaitUntil(
        [&](const std::vector<DeviceCall>& calls) {
            return WithoutWokenReads(calls).size() >= expected.size();
        },
        kLimit));
    EXPECT_EQ(WithoutWokenReads(device->Calls()), expected);
}

// The releases a song owes at its end go in its timeline, but one for a key or a pedal that the
// lane holds plays nothing (a no-operation in its place); they count as the song's all the same.
TEST_F(LaneAtStopTest, ASongsEndReleasesNothingTheLaneHolds) {
    ASSERT_NO_FATAL_FAILURE(
        PlaySong({{0xB0, 0x40, 0x7F}, {0x90, 0x3C, 0x64}, {0x90, 0x3E, 0x64}}, false));
    ASSERT_NO_FATAL_FAILURE(PlayLane({{0x90, 0x3C, 0x50}, {0xB0, 0x40, 0x7F}}));
    device->ClearCalls();
    device->QueueRead({0xF0, 0xF0, 0xF0, 0xF0});
    QueueSongRelease(Queue(), 0, 0xB0, 0x40, 0);
    QueueSongRelease(Queue(), 0, 0x90, 0x3C, 0);
    QueueSongRelease(Queue(), 0, 0x90, 0x3E, 0);
    QueueWait(Queue(), 10);  // so that the last release has played
    ASSERT_TRUE(testsupport::WaitUntil([&] { return Writes() == 4; }, kLimit));
    EXPECT_EQ(Describe(device->CallsOf(CallKind::Write)),
              (Lines{"write 00 F8", "write 00 F8", "write 00 90 3E 00", "write 0A F8"}));
    device->ClearCalls();
    StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    EXPECT_EQ(WithoutWokenReads(device->Calls()), StopTraffic({}));
    // The release withheld follows the lane's.
    device->ClearCalls();
    QueueImmediateChannelMessage(Queue(), 0, 0x80, 0x3C, 0);
    const Lines expected = {WantToSend("80 3C 00", 3), WantToSend("80 3C 00", 3)};
    ASSERT_TRUE(device->WaitUntil(
        [&](const std::vector<DeviceCall>& calls) {
            return WithoutWokenReads(calls).size() >= expected.size();
        },
        kLimit));
    EXPECT_EQ(WithoutWokenReads(device->Calls()), expected);
}

TEST_F(SongStopTest, SongProducersRefuseUntilTheNextRunAcceptsEntriesAgain) {
    PlayFirstOfThreeNotes();
    StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    QueueNote(Queue(), 0, 0, 70, 100, 1);
    // The temporary vector lives until the end of the full expression, so the pointer stays valid
    // for the whole call.
    EXPECT_FALSE(QueueSystemExclusive(Queue(), 0, std::vector<uint8_t>{0xF0, 0xF7}.data(), 2));
    QueueCommandData(Queue(), 0xE0, 100);
    // A refused producer returns without storing anything and without waiting, so the ring is as
    // empty as the stop left it.
    EXPECT_EQ(Queue().entryCount.load(), 0);
    device->ClearCalls();
    // Has to come before the next note, which would otherwise be refused as well. Only that one,
    // 72 or hex 48, may appear among the writes.
    AcceptSongEntries(Queue());
    device->QueueRead({0xF0});
    QueueNote(Queue(), 0, 0, 72, 100, 1);
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Describe(device->CallsOf(CallKind::Write)), (Lines{"write 00 90 48 64"}));
}

TEST_F(SongStopTest, ProducersThatWaitForRoomOrForTheDrainReturnAtTheStop) {
    for (int i = 0; i < QueueCapacity; ++i) QueueNote(Queue(), 0, 0, 60, 100, 1);
    ASSERT_TRUE(QueueFull(Queue()));
    platform::Thread& blocked = Background([this] { QueueNote(Queue(), 0, 0, 61, 100, 1); });
    platform::Thread& drainer = Background([this] { DrainAndWait(Queue()); });
    platform::Thread& soundedDrainer = Background([this] { DrainAndWaitSounded(Queue()); });
    EXPECT_FALSE(FinishedWithin(blocked, 30ms));
    StopSong(Queue());
    EXPECT_TRUE(FinishedWithin(blocked, kLimit));
    EXPECT_TRUE(FinishedWithin(drainer, kLimit));
    EXPECT_TRUE(FinishedWithin(soundedDrainer, kLimit));
    ASSERT_TRUE(StopSettled());
    EXPECT_TRUE(device->CallsOf(CallKind::Write).empty());
}

TEST_F(SongStopTest, EveryStopIsCarriedOutAndNothingQueuedBeforeItIsSentAfterIt) {
    PlayFirstOfThreeNotes();
    // The later stops may arrive while the first is still being carried out.
    for (int i = 0; i < 3; ++i) StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    device->ClearCalls();
    AcceptSongEntries(Queue());
    // One request more than the new note needs: an old note that had survived the stops would be
    // able to go out and be seen.
    device->QueueRead({0xF0, 0xF0});
    QueueNote(Queue(), 0, 1, 40, 90, 1, Tag(1));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Describe(device->CallsOf(CallKind::Write)), (Lines{"write 00 91 28 5A"}));
}

// A song's end is announced once its last event has sounded: the device holds the last entry
// handed to it until its time, and says it has played it only with its next request.
TEST_F(SongStopTest, ASoundedDrainReturnsOnceTheDeviceHasPlayedTheLastEntryNotWhenItIsHandedOver) {
    QueueNote(Queue(), 10, 0, 60, 100, 1, Tag(1));
    platform::Thread& drainer = Background([this] { DrainAndWaitSounded(Queue()); });
    ASSERT_TRUE(testsupport::WaitUntil([this] { return Queue().entryCount.load() == 2; }, kLimit));
    device->QueueRead({0xF0});
    ASSERT_TRUE(device->WaitUntil(
        [](const std::vector<DeviceCall>& calls) {
            return !calls.empty() && calls.back().kind == CallKind::Write;
        },
        kLimit));
    ASSERT_TRUE(device->WaitForBlockedRead(kLimit));
    EXPECT_EQ(Queue().entryCount.load(), 1) << "the marker waits for the note to have played";
    EXPECT_EQ(Sounded(Queue()).sequence, 0u);
    device->QueueRead({0xF0});  // the device asks for the next event: the note has played
    EXPECT_TRUE(FinishedWithin(drainer, kLimit));
    EXPECT_EQ(Sounded(Queue()).sequence, 1u);
    EXPECT_EQ(Queue().entryCount.load(), 0);
}

// The next run may queue its drain before the output thread has got round to the stop; the
// stop's discard then takes the marker, and the drain must still return.
TEST_F(SongStopTest, ADrainQueuedAfterTheNextRunAcceptsEntriesReturnsWhenTheStopDiscardsIt) {
    PlayFirstOfThreeNotes();
    std::atomic<bool> inStop{false};
    std::atomic<bool> release{false};
    // Holds the output thread at the stop's 80:05 call, before the entries are discarded. The
    // exchange is reached only for that function and lets later calls of it pass, so the thread is
    // held once.
    device->SetHook([&](const DeviceCall& call) {
        if (call.kind != CallKind::Control || call.function != 0x05 || inStop.exchange(true))
            return;
        // Waits with a limit, so that the output thread gets free even if the release never comes.
        testsupport::WaitUntil([&] { return release.load(); }, kLimit);
    });
    StopSong(Queue());
    const bool held = testsupport::WaitUntil([&] { return inStop.load(); }, kLimit);
    const int32_t before = Queue().entryCount.load();
    AcceptSongEntries(Queue());
    platform::Thread& drainer = Background([this] { DrainAndWait(Queue()); });
    // One more entry than before is the drain marker. It must be in the ring before the thread is
    // let go, or the stop would not be the one to discard it.
    const bool queued =
        testsupport::WaitUntil([&] { return Queue().entryCount.load() == before + 1; }, kLimit);
    release.store(true);
    // Checked only after the release, so that a failure here does not return while the thread is
    // still held.
    ASSERT_TRUE(held);
    ASSERT_TRUE(queued);
    ASSERT_TRUE(StopSettled());
    // The hook refers to local variables of this test, and TearDown's close still makes device
    // calls, so it is removed before they go out of scope.
    device->SetHook({});
    EXPECT_TRUE(FinishedWithin(drainer, kLimit));
    // The marker went with the discarded entries; the thread never reached it as an ordinary
    // entry.
    EXPECT_EQ(Queue().entryCount.load(), 0);
}

// Whether the note the device held had played by the stop is read from what the device sent
// while it stopped: a request among it means it had.
using testsupport::PrintTo;

// Here sounded is the sequence expected after the stop: 1 if the first note counts as played, 0 if
// nothing does.
struct HeldEventCase {
    const char* name;
    bool requestPending;
    uint64_t sounded;
};

class HeldEventTest : public SongStopTest, public ::testing::WithParamInterface<HeldEventCase> {};

INSTANTIATE_TEST_SUITE_P(AtStop, HeldEventTest,
                         ::testing::Values(HeldEventCase{"a request pending", true, 1},
                                           HeldEventCase{"nothing pending", false, 0}),
                         [](const auto& caseInfo) {
                             return testsupport::CaseName(caseInfo.param.name);
                         });

TEST_P(HeldEventTest, TheHeldNoteCountsAsSoundedOnlyIfTheDeviceHadAskedForTheNextOne) {
    PlayFirstOfThreeNotes();
    std::atomic<bool> hooked{false};
    device->SetHook([&](const DeviceCall& call) {
        // The request is queued only when the stop makes its 80:05 call. Given earlier, it would
        // end the thread's blocked read and send the second note; given here, it is found by the
        // 20-byte read that follows.
        if (GetParam().requestPending && call.kind == CallKind::Control && call.function == 0x05 &&
            !hooked.exchange(true))
            device->QueueRead({0xF0});
    });
    StopSong(Queue());
    ASSERT_TRUE(StopSettled());
    device->SetHook({});
    EXPECT_EQ(Sounded(Queue()).sequence, GetParam().sounded);
}

// --- the immediate lane ---

TEST_F(SongStopTest, LaneMessagesGoOutWhileTheThreadWaitsForARequestAheadOfTheQueuedSong) {
    PlayFirstOfThreeNotes();
    device->ClearCalls();
    QueueImmediateNote(Queue(), 2, 0x40, 0x70, 1);
    QueueImmediateProgramChange(Queue(), 1, 5);
    QueueImmediateNote(Queue(), 2, 0x40, 0x70, 0);
    // All three sent, counted apart from the reads the thread makes while it waits.
    ASSERT_TRUE(device->WaitUntil(
        [](const std::vector<DeviceCall>& calls) {
            return std::count_if(calls.begin(), calls.end(), [](const DeviceCall& call) {
                       return call.kind == CallKind::Control;
                   }) >= 3;
        },
        kLimit));
    device->QueueRead({0xF0, 0xF0});
    ASSERT_TRUE(Drain());
    EXPECT_EQ(WithoutWokenReads(device->Calls()),
              (Lines{WantToSend("92 40 70", 3), WantToSend("C1 05", 2), WantToSend("92 40 00", 3),
                     "read 1 -> F0", "write 0A 90 3E 64", "read 1 -> F0", "write 0A 90 40 64"}));
}

TEST_F(SongStopTest, ALaneMessageWithNoSongGoesOutAtOnceAndAKindThatIsNoChannelMessageIsRefused) {
    QueueImmediateChannelMessage(Queue(), 17, 0xE0, 0x00, 0x40);  // channel 17 is channel 1
    // This one must leave no trace: the list below has only the messages before and after it.
    QueueImmediateChannelMessage(Queue(), 0, 0xF0, 0x01, 0x02);
    QueueImmediateChannelMessage(Queue(), 3, 0xD0, 0x33, 0x7F);  // pressure: one data byte
    ASSERT_TRUE(device->WaitForCallCount(2, kLimit));
    ASSERT_TRUE(Drain());
    EXPECT_EQ(Describe(device->Calls()),
              (Lines{WantToSend("E1 00 40", 3), WantToSend("D3 33", 2)}));
}

// --- what has sounded ---

class FixedClock : public platform::Clock {
  public:
    // The time stands still, so the stamp on the sounded position can be compared exactly. It is
    // atomic because other threads may read it.
    double Now() const override { return now.load(); }
    std::atomic<double> now{42.0};
};

TEST_F(SongStopTest, EachTagIsPublishedInOrderOnceTheDeviceAsksForTheEntryAfterIt) {
    FixedClock clock;
    Queue().clock = &clock;
    std::mutex mutex;
    std::vector<uint64_t> soundedAtWrites;
    device->SetHook([&](const DeviceCall& call) {
        if (call.kind != CallKind::Write) return;
        std::lock_guard<std::mutex> lock(mutex);
        soundedAtWrites.push_back(Sounded(Queue()).sequence);
    });
    device->QueueRead({0xF0, 0xF0, 0xF0, 0xF0, 0xF0});
    QueueNote(Queue(), 0, 0, 60, 100, 1, Tag(1));
    QueueNote(Queue(), 300, 0, 62, 100, 1, Tag(2));  // an untagged overflow entry before it
    QueueProgramChange(Queue(), 0, 0, 7, Tag(3));
    ASSERT_TRUE(Drain());
    device->QueueRead({0xF0});  // asks for the entry after the last: that one has played
    testsupport::WaitUntil([this] { return Sounded(Queue()).sequence == 3; }, kLimit);
    device->SetHook({});
    const SoundedPosition last = Sounded(Queue());
    EXPECT_EQ(last.sequence, 3u);
    EXPECT_EQ(last.songMicros, 3000);
    EXPECT_EQ(last.soundedAt, 42.0);
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_EQ(soundedAtWrites, (std::vector<uint64_t>{0, 1, 1, 2}));
    ResetSounded(Queue());
    EXPECT_EQ(Sounded(Queue()).sequence, 0u);
}

// --- start-up ---

class StartUpFaultTest
    : public OutputTest,
      public ::testing::WithParamInterface<std::pair<std::string_view, uint32_t>> {
  protected:
    bool StartsOutput() const override { return false; }
};

// Each case makes one of the three start commands fail. The number is the command's function code
// in category 80.
INSTANTIATE_TEST_SUITE_P(
    Commands, StartUpFaultTest,
    ::testing::Values(std::pair<std::string_view, uint32_t>{"active tracks", 0xEC},
                      std::pair<std::string_view, uint32_t>{"clear play counters", 0xB8},
                      std::pair<std::string_view, uint32_t>{"start play", 0x0A}),
    [](const auto& caseInfo) { return testsupport::CaseName(caseInfo.param.first); });

TEST_P(StartUpFaultTest, AFailedStartCommandIsSentAgainBeforeTheFirstWaitSoTheFirstNoteSounds) {
    // Set before the start, and it applies to one call only, so the same command succeeds when it
    // is sent again.
    device->FailNextControl(0x80, GetParam().second, 0xFF01);
    StartOutput(*output);
    device->QueueRead({0xF0});
    QueueNote(Queue(), 0, 0, 60, 100, 1);
    ASSERT_TRUE(Drain());
    Lines traffic = Describe(device->Calls());
    const Lines start = {"ctl 80:EC p=01 max=1 len=1 d=01 00 max=2 len=2", "ctl 80:B8",
                         "ctl 80:0A"};
    Lines expected = start;
    // Marks the one line whose function code matches as failed. For 0xB8 the first round reads EC,
    // B8 !FF01, 0A.
    for (std::string& line : expected) {
        char code[8];
        std::snprintf(code, sizeof code, "80:%02X", GetParam().second);
        if (line.find(code) != std::string::npos) line += " !FF01";
    }
    // The whole sequence is repeated, not just the command that failed, and it comes before the
    // first request is read.
    expected.insert(expected.end(), start.begin(), start.end());
    expected.push_back("read 1 -> F0");
    expected.push_back("write 00 90 3C 64");
    EXPECT_EQ(traffic, expected);
}

class StartUpTest : public OutputTest {
  protected:
    bool StartsOutput() const override { return false; }
};

TEST_F(StartUpTest, AStartThatWentThroughIsNotRepeated) {
    StartOutput(*output);
    device->QueueRead({0xF0});
    QueueNote(Queue(), 0, 0, 60, 100, 1);
    ASSERT_TRUE(Drain());
    // The read follows straight after the three start commands, so there was no second round.
    EXPECT_EQ(Describe(device->Calls()),
              (Lines{"ctl 80:EC p=01 max=1 len=1 d=01 00 max=2 len=2", "ctl 80:B8", "ctl 80:0A",
                     "read 1 -> F0", "write 00 90 3C 64"}));
}

}  // namespace

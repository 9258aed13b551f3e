// The MIDI timeline that the program's traffic produces, in virtual time. At the default tempo 100
// and timebase 120 the device counts 200 clocks a second: one clock is 5 ms.
#include <gtest/gtest.h>

#include "device_host.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/case_name.h"
#include "tests/support/wait_until.h"

namespace devicetest {
namespace {

constexpr double CLOCK = 1.0 / 200;

class TimelineTest : public ::testing::Test {
  protected:
    VirtualSetup setup;
    DeviceHost host{setup.Options()};

    void SetUp() override {
        ASSERT_TRUE(host.Opened());
        host.Start();
    }
    std::vector<testsupport::TimedMidiMessage> Played() const { return setup.observer->Messages(); }
};

TEST_F(TimelineTest, NotesPlayAtThePreviousEventsDueTimePlusTheirTiming) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x78, 0x80, 0x3C, 0x00}), 0u);  // 120 clocks later
    EXPECT_EQ(host.Answer({0x3C, 0x90, 0x40, 0x50}), 0u);  // 60 more
    EXPECT_EQ(host.Answer({0x0A, 0x40, 0x00}), 0u);        // running status: 90 40 00
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}},
                              {120 * CLOCK, {0x80, 0x3C, 0x00}},
                              {180 * CLOCK, {0x90, 0x40, 0x50}},
                              {190 * CLOCK, {0x90, 0x40, 0x00}}});
}

TEST_F(TimelineTest, ProgramChangeAndChannelPressureTakeOneDataByte) {
    EXPECT_EQ(host.Answer({0x00, 0xC5, 0x13}), 0u);
    EXPECT_EQ(host.Answer({0x01, 0xD5, 0x40}), 0u);
    EXPECT_EQ(host.Answer({0x01, 0x41}), 0u);  // running status: D5 41
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(Played(),
                   {{0.0, {0xC5, 0x13}}, {CLOCK, {0xD5, 0x40}}, {2 * CLOCK, {0xD5, 0x41}}});
}

TEST_F(TimelineTest, TimingOverflowWaits240ClocksAndAsksAgain) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({mpu::MPU_TIMING_OVERFLOW}), 0u);
    EXPECT_EQ(host.Answer({mpu::MPU_TIMING_OVERFLOW}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}}, {490 * CLOCK, {0x80, 0x3C, 0x00}}});
}

TEST_F(TimelineTest, NoOperationMarkWaitsItsTimingAndPlaysNothing) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x64, mpu::MPU_MARK_NO_OPERATION}), 0u);
    EXPECT_EQ(host.Answer({0x14, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}}, {120 * CLOCK, {0x80, 0x3C, 0x00}}});
}

// A command sent in the pause right after an answer: the answered event keeps the wait of the
// old setting, the events after it count at the new one.
using testsupport::PrintTo;

struct SettingChange {
    const char* name;
    uint8_t command;
    Bytes data;
    double secondsPerClockAfter;
};

class SettingChangeTest : public TimelineTest,
                          public ::testing::WithParamInterface<SettingChange> {};

TEST_P(SettingChangeTest, TakesEffectWhenTheHeldEventPlays) {
    const SettingChange& change = GetParam();
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x78, 0x80, 0x3C, 0x00}), 0u);  // held: due after 120 old clocks
    EXPECT_EQ(host.PausedCommand(change.command, change.data), 0u);
    EXPECT_EQ(host.Answer({0x78, 0x90, 0x3E, 0x64}), 0u);  // 120 new clocks
    ASSERT_TRUE(host.WaitForRequest());
    const double held = 120 * CLOCK;
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}},
                              {held, {0x80, 0x3C, 0x00}},
                              {held + 120 * change.secondsPerClockAfter, {0x90, 0x3E, 0x64}}});
}

INSTANTIATE_TEST_SUITE_P(
    Changes, SettingChangeTest,
    ::testing::Values(
        SettingChange{"Tempo200", mpu::MPU_CMD_SET_TEMPO, {200}, 60.0 / (200 * 120)},
        SettingChange{"TempoBelowRangeClampsTo8", mpu::MPU_CMD_SET_TEMPO, {4}, 60.0 / (8 * 120)},
        SettingChange{
            "TempoAboveRangeClampsTo240", mpu::MPU_CMD_SET_TEMPO, {250}, 60.0 / (240 * 120)},
        SettingChange{"Timebase192", mpu::MPU_CMD_TIMEBASE_192, {}, 60.0 / (100 * 192)},
        SettingChange{"Timebase48", mpu::MPU_CMD_TIMEBASE_48, {}, 60.0 / (100 * 48)},
        SettingChange{"RelativeTempoDouble", 0xE1, {0x80}, 60.0 / (100 * 120) / 2},
        SettingChange{"ClocksPerBeatChangesNoTiming", mpu::MPU_CMD_CLOCKS_PER_BEAT, {24}, CLOCK},
        SettingChange{
            "BeatsPerMeasureChangesNoTiming", mpu::MPU_CMD_BEATS_PER_MEASURE, {4}, CLOCK}),
    [](const auto& param) { return std::string(param.param.name); });

TEST_F(TimelineTest, TempoChangeWithNoEventWaitingTakesEffectAtOnce) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    ASSERT_TRUE(host.WaitForRequest());  // played; its request was read and not answered
    EXPECT_EQ(host.PausedCommand(mpu::MPU_CMD_SET_TEMPO, {200}), 0u);
    EXPECT_EQ(host.Answer({0x78, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(Played(),
                   {{0.0, {0x90, 0x3C, 0x64}}, {120 * 60.0 / (200 * 120), {0x80, 0x3C, 0x00}}});
}

TEST_F(TimelineTest, PauseAroundCommandsNeitherSilencesNorAddsRealTimeBytes) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(host.PausedCommand(mpu::MPU_CMD_SET_TEMPO, {100}), 0u);
    EXPECT_EQ(host.Answer({0x78, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    // Each pause threw away the pending request and got it back: nothing lost, repeated or moved.
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}}, {120 * CLOCK, {0x80, 0x3C, 0x00}}});
}

TEST_F(TimelineTest, SystemMessageSentWhileAnEventWaitsFollowsItAndAChannelMessageLeavesItsTime) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x28, 0x80, 0x3C, 0x00}), 0u);  // held for 40 clocks
    EXPECT_EQ(
        host.PausedCommand(mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}),
        0u);
    EXPECT_EQ(host.CommandData(mpu::MPU_CMD_WANT_TO_SEND_TRACK1, {0xB0, 0x07, 0x64}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    // Virtual time jumps to the held event's due time whenever the device waits for it, so the
    // channel message may go out at either end of the wait; it never moves the song.
    std::vector<testsupport::TimedMidiMessage> song;
    int channelMessages = 0;
    for (const auto& message : Played()) {
        if (message.bytes == std::vector<uint8_t>{0xB0, 0x07, 0x64}) {
            ++channelMessages;
            EXPECT_LE(message.seconds, 40 * CLOCK + 1e-9);
        } else {
            song.push_back(message);
        }
    }
    EXPECT_EQ(channelMessages, 1);
    ExpectTimeline(song, {{0.0, {0x90, 0x3C, 0x64}},
                          {40 * CLOCK, {0x80, 0x3C, 0x00}},
                          {40 * CLOCK, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}}});
}

TEST_F(TimelineTest, WantToSendWithNoEventWaitingPlaysAtOnceWithItsOwnRunningStatus) {
    EXPECT_EQ(host.CommandData(0xD3, {0x93, 0x40, 0x7F}), 0u);
    EXPECT_EQ(host.CommandData(0xD3, {0x40, 0x00}), 0u);  // running status of track 4
    EXPECT_EQ(host.CommandData(mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, {0xF2, 0x10, 0x00}), 0u);
    ExpectTimeline(
        Played(),
        {{0.0, {0x93, 0x40, 0x7F}}, {0.0, {0x93, 0x40, 0x00}}, {0.0, {0xF2, 0x10, 0x00}}});
}

// The device asked and waited longer than a stall: the answer's wait counts from its arrival, so
// a rest the host sends after an idle spell is kept whole.
TEST_F(TimelineTest, AnAnswerAfterAnIdleSpellCountsItsWaitFromItsArrival) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    setup.clock->Advance(1.0 + CLOCK / 2);  // a second late, mid-period
    EXPECT_EQ(host.Write({0x0A, 0x80, 0x3C, 0x00}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x90, 0x3E, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x80, 0x3E, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    const double arrival = 1.0 + CLOCK / 2;
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}},
                              {arrival + 10 * CLOCK, {0x80, 0x3C, 0x00}},
                              {arrival + 20 * CLOCK, {0x90, 0x3E, 0x64}},
                              {arrival + 30 * CLOCK, {0x80, 0x3E, 0x00}}});
}

// Short of a stall, a late answer delays only itself: it plays on arrival, with its clock's time,
// and the events after it keep their clocks.
TEST_F(TimelineTest, ALateAnswerPlaysOnArrivalAndTheEventsAfterItKeepTheirClocks) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    setup.clock->Advance(0.03);  // its due time passed 4 clocks ago
    EXPECT_EQ(host.Write({0x02, 0x80, 0x3C, 0x00}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x90, 0x3E, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x80, 0x3E, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    const auto played = Played();
    ExpectTimeline(played, {{0.0, {0x90, 0x3C, 0x64}},
                            {2 * CLOCK, {0x80, 0x3C, 0x00}},
                            {12 * CLOCK, {0x90, 0x3E, 0x64}},
                            {22 * CLOCK, {0x80, 0x3E, 0x00}}});
    ASSERT_EQ(played.size(), 4u);
    EXPECT_NEAR(played[1].sentSeconds, 0.03, 1e-9);
}

TEST_F(TimelineTest, KeyboardNoteAfterAnIdleGapPlaysAtOnceWithoutABurst) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x14, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    setup.clock->Advance(600.0);  // ten minutes with the request open
    EXPECT_EQ(host.Write({0x00, 0x91, 0x48, 0x7F}), 0u);
    EXPECT_EQ(host.Answer({0x00, 0x81, 0x48, 0x00}), 0u);
    EXPECT_EQ(host.Answer({0x02, 0x90, 0x30, 0x40}), 0u);  // the next song starts
    ASSERT_TRUE(host.WaitForRequest());
    const double now = 20 * CLOCK + 600.0;
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}},
                              {20 * CLOCK, {0x80, 0x3C, 0x00}},
                              {now, {0x91, 0x48, 0x7F}},
                              {now, {0x81, 0x48, 0x00}},
                              {now + 2 * CLOCK, {0x90, 0x30, 0x40}}});
}

TEST_F(TimelineTest, LastAnsweredEventPlaysWithoutFurtherHostTraffic) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x50, 0x80, 0x3C, 0x00}), 0u);
    // The host now waits for entries and reads nothing: the device plays the note-off itself.
    ASSERT_TRUE(testsupport::WaitUntil([this] { return Played().size() >= 2; }));
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}}, {80 * CLOCK, {0x80, 0x3C, 0x00}}});
}

TEST_F(TimelineTest, TenMinuteSongRunsThroughWithoutAccumulatedError) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    // 3000 events 40 clocks apart at 200 clocks a second: 600 seconds.
    for (int i = 0; i < 3000; ++i) {
        const uint8_t velocity = i % 2 == 0 ? 0x00 : 0x64;
        ASSERT_EQ(host.Answer({0x28, 0x3C, velocity}), 0u) << "event " << i;
    }
    ASSERT_TRUE(host.WaitForRequest());
    const auto played = Played();
    ASSERT_EQ(played.size(), 3001u);
    EXPECT_NEAR(played.back().seconds, 600.0, 1e-6);
}

TEST_F(TimelineTest, ClearPlayCountersDropsTheHeldEventAndAsksAgainAtStart) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_STOP_PLAY), 0u);   // so the next event cannot play yet
    EXPECT_EQ(host.Answer({0x78, 0x90, 0x3E, 0x64}), 0u);  // held, then thrown away
    EXPECT_EQ(host.Command(mpu::MPU_CMD_CLEAR_PLAY_COUNTERS), 0u);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_START_PLAY), 0u);
    EXPECT_EQ(host.Answer({0x00, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}}, {0.0, {0x80, 0x3C, 0x00}}});
}

TEST_F(TimelineTest, EventAnsweredWhileStoppedKeepsItsWholeWaitWhenPlayStartsAgain) {
    EXPECT_EQ(host.Answer({0x00, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_STOP_PLAY), 0u);
    EXPECT_EQ(host.Answer({0x14, 0x80, 0x3C, 0x00}), 0u);
    setup.clock->Advance(2.0);
    EXPECT_EQ(host.Command(mpu::MPU_CMD_START_PLAY), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    // The clock stood still while stopped: the wait is kept whole. A note-off played while
    // stopped would stand at 2 seconds or before.
    ExpectTimeline(Played(), {{0.0, {0x90, 0x3C, 0x64}}, {2.0 + 20 * CLOCK, {0x80, 0x3C, 0x00}}});
}

}  // namespace
}  // namespace devicetest

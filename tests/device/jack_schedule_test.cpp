// Where the JACK output puts each message: the frame of its time on JACK's clock within the cycle
// that holds it, by the cycle's own times, as JACK maps frames back to its clock (the mapping of
// device time to JACK's clock is clock_offset_tracker_test's).
#include "outputs/jack_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "tests/support/case_name.h"

namespace devicetest {
namespace {

using device::JACK_RESEND_SCHEDULE;
using device::JackCycle;
using device::JackHeldReleases;
using device::JackPlacement;
using device::JackReleases;
using device::JackResendSchedule;
using testsupport::PrintTo;

// A cycle of 256 frames from frame 1000, at 10,000 us on JACK's clock; JACK expects the next at
// 15,333 us: 20.83 us a frame.
constexpr JackCycle CYCLE{1000, 256, 10'000, 15'333};
constexpr double MICROS_PER_FRAME = (CYCLE.nextMicros - CYCLE.currentMicros) / CYCLE.frames;

// Cycles of 256 frames as a client sees them, each with JACK's clock when the client looks.
struct CycleSeen {
    JackCycle cycle;
    double nowMicros;
    bool inStep;
};

struct CycleStepCase {
    const char* name;
    std::vector<CycleSeen> cycles;
};

class JackCycleStepTest : public testing::TestWithParam<CycleStepCase> {};

TEST_P(JackCycleStepTest, TellsACycleRunLateOrOutOfStep) {
    device::JackCycleStep step;
    for (size_t i = 0; i < GetParam().cycles.size(); ++i) {
        const CycleSeen& seen = GetParam().cycles[i];
        EXPECT_EQ(step.InStep(seen.cycle, seen.nowMicros), seen.inStep) << "cycle " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackCycleStepTest,
    testing::Values(
        CycleStepCase{"TheFirstCycleIsInStep", {{{1000, 256, 10'000, 15'333}, 10'050, true}}},
        CycleStepCase{"OnePeriodAfterTheOneBefore",
                      {{{1000, 256, 10'000, 15'333}, 10'050, true},
                       {{1256, 256, 15'333, 20'666}, 15'400, true}}},
        // The client looked after the cycle's end: it ran late.
        CycleStepCase{"LookedAfterItsEnd",
                      {{{1000, 256, 10'000, 15'333}, 15'333, true},
                       {{1256, 256, 15'333, 20'666}, 20'667, false}}},
        // The server skipped a cycle of this client (an xrun); the one after is in step again.
        CycleStepCase{"ACycleSkipped",
                      {{{1000, 256, 10'000, 15'333}, 10'050, true},
                       {{1512, 256, 20'666, 26'000}, 20'700, false},
                       {{1768, 256, 26'000, 31'333}, 26'050, true}}},
        // The frame counter wraps around after 2^32 frames, as JACK's does.
        CycleStepCase{"AcrossTheFrameCountersWrap",
                      {{{4'294'967'040, 256, 10'000, 15'333}, 10'050, true},
                       {{0, 256, 15'333, 20'666}, 15'400, true}}}),
    [](const testing::TestParamInfo<CycleStepCase>& param) { return param.param.name; });

struct PlacementCase {
    const char* name;
    JackCycle cycle;
    double atMicros;
    uint32_t notBefore;
    JackPlacement::Where where;
    uint32_t offset;
    bool late;
};

class PlaceInCycleTest : public testing::TestWithParam<PlacementCase> {};

TEST_P(PlaceInCycleTest, PutsTheMessageAtItsFrame) {
    const PlacementCase& c = GetParam();
    const JackPlacement place = device::PlaceInCycle(c.atMicros, c.cycle, c.notBefore);
    ASSERT_EQ(place.where, c.where);
    if (c.where == JackPlacement::Where::LaterCycle) return;
    EXPECT_EQ(place.offset, c.offset);
    EXPECT_EQ(place.late, c.late);
}

constexpr auto THIS = JackPlacement::Where::ThisCycle;
constexpr auto LATER = JackPlacement::Where::LaterCycle;
constexpr double AT = CYCLE.currentMicros;

INSTANTIATE_TEST_SUITE_P(
    Cases, PlaceInCycleTest,
    testing::Values(
        PlacementCase{"AtTheCycleStart", CYCLE, AT, 0, THIS, 0, false},
        PlacementCase{"MidCycleAtItsFrame", CYCLE, AT + 100 * MICROS_PER_FRAME, 0, THIS, 100,
                      false},
        PlacementCase{"BetweenFramesAtTheNearer", CYCLE, AT + 100.4 * MICROS_PER_FRAME, 0, THIS,
                      100, false},
        PlacementCase{"BetweenFramesAtTheNearerAbove", CYCLE, AT + 100.6 * MICROS_PER_FRAME, 0,
                      THIS, 101, false},
        PlacementCase{"TheCyclesLastFrame", CYCLE, AT + 255.4 * MICROS_PER_FRAME, 0, THIS, 255,
                      false},
        // Its frame rounds to the next cycle's first: it waits in the ring for that cycle.
        PlacementCase{"NearTheNextCycleWaitsForIt", CYCLE, AT + 255.6 * MICROS_PER_FRAME, 0, LATER,
                      0, false},
        PlacementCase{"AtTheNextCycleWaitsForIt", CYCLE, CYCLE.nextMicros, 0, LATER, 0, false},
        PlacementCase{"AFewCyclesAheadWaits", CYCLE, AT + 3.5 * 256 * MICROS_PER_FRAME, 0, LATER, 0,
                      false},
        // The dummy backend's cycles are as long as its wake-ups make them: 5,400 us here.
        PlacementCase{"ALongerCycleSpreadsItsFrames", JackCycle{1000, 256, 10'000, 15'400},
                      AT + 2'700, 0, THIS, 128, false},
        PlacementCase{"LessThanHalfAFrameBeforeTheStartIsOnTime", CYCLE,
                      AT - 0.4 * MICROS_PER_FRAME, 0, THIS, 0, false},
        // Its cycle went before the device handed it over: as soon as it can, counted late.
        PlacementCase{"ItsTimeHasPassedGoesAtTheStartLate", CYCLE, AT - 1'000, 0, THIS, 0, true},
        // Its own cycle did not run (an xrun) or had no room left: it goes at this one's start.
        PlacementCase{"OneOfACycleThatDidNotRunGoesAtTheStartLate", CYCLE,
                      AT - 156 * MICROS_PER_FRAME, 0, THIS, 0, true},
        // A chord's notes share one frame and keep their order.
        PlacementCase{"AtTheFrameOfTheOneAheadOnTime", CYCLE, AT + 100 * MICROS_PER_FRAME, 100,
                      THIS, 100, false},
        // The one ahead of it went out late with its arrival time: never before it.
        PlacementCase{"BehindALaterOneKeepsTheOrderLate", CYCLE, AT + 100 * MICROS_PER_FRAME, 120,
                      THIS, 120, true},
        // No time this output gives lies cycles ahead: at once, counted late.
        PlacementCase{"FarAheadGoesNowLate", CYCLE, AT + 5 * 256 * MICROS_PER_FRAME, 7, THIS, 7,
                      true}),
    [](const testing::TestParamInfo<PlacementCase>& param) { return param.param.name; });

using Bytes = std::vector<uint8_t>;

struct EndsSoundCase {
    const char* name;
    Bytes message;
    bool endsSound;
};

class EndsSoundTest : public testing::TestWithParam<EndsSoundCase> {};

TEST_P(EndsSoundTest, TellsTheMessagesThatEndSound) {
    EXPECT_EQ(device::EndsSound(GetParam().message), GetParam().endsSound);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EndsSoundTest,
    testing::Values(EndsSoundCase{"ANoteOff", {0x83, 60, 64}, true},
                    EndsSoundCase{"ANoteOnAtVelocityZero", {0x93, 60, 0}, true},
                    EndsSoundCase{"ANoteOn", {0x93, 60, 1}, false},
                    EndsSoundCase{"ThePedalLetGo", {0xB0, 64, 63}, true},
                    EndsSoundCase{"ThePedalPressed", {0xB0, 64, 64}, false},
                    EndsSoundCase{"AllSoundOff", {0xB5, 120, 0}, true},
                    EndsSoundCase{"ResetAllControllers", {0xB5, 121, 0}, true},
                    EndsSoundCase{"LocalControlIsNoRelease", {0xB5, 122, 0}, false},
                    EndsSoundCase{"AllNotesOff", {0xB5, 123, 0}, true},
                    EndsSoundCase{"PolyModeEndsTheNotesToo", {0xB5, 127, 0}, true},
                    EndsSoundCase{"AVolumeChange", {0xB0, 7, 0}, false},
                    EndsSoundCase{"AProgramChange", {0xC0, 0}, false},
                    EndsSoundCase{"SystemExclusive", {0xF0, 0x7E, 0xF7}, false}),
    [](const testing::TestParamInfo<EndsSoundCase>& param) { return param.param.name; });

// A message that went into the JACK buffer at JACK's time atMs.
struct Written {
    Bytes message;
    double atMs;
};

struct ReleasesCase {
    const char* name;
    std::vector<Written> written;
    double sinceMs;             // an xrun's sign: releases since then go again
    std::vector<Bytes> resent;  // in the order they go
};

class JackReleasesTest : public testing::TestWithParam<ReleasesCase> {};

TEST_P(JackReleasesTest, SendsAgainTheReleasesThatStand) {
    JackReleases releases;
    for (const Written& written : GetParam().written) {
        releases.Wrote(written.message, written.atMs * 1e3);
    }
    releases.MarkSince(GetParam().sinceMs * 1e3);
    std::vector<Bytes> resent;
    releases.WriteMarked(500e3, [&](std::span<const uint8_t> message) {
        resent.emplace_back(message.begin(), message.end());
        return true;
    });
    EXPECT_EQ(resent, GetParam().resent);
    EXPECT_FALSE(releases.AnyMarked());
    // Sent again, each stands as released at that time: a later sign covers them again.
    releases.MarkSince(500e3);
    std::vector<Bytes> again;
    releases.WriteMarked(600e3, [&](std::span<const uint8_t> message) {
        again.emplace_back(message.begin(), message.end());
        return true;
    });
    EXPECT_EQ(again, GetParam().resent);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackReleasesTest,
    testing::Values(
        ReleasesCase{
            "ANoteOffGoesAgain", {{{0x90, 60, 90}, 10}, {{0x80, 60, 64}, 20}}, 15, {{0x80, 60, 0}}},
        ReleasesCase{"AVelocityZeroNoteOnGoesAgainAsANoteOff",
                     {{{0x92, 60, 90}, 10}, {{0x92, 60, 0}, 20}},
                     15,
                     {{0x82, 60, 0}}},
        ReleasesCase{
            "OneBeforeTheSinceDoesNot", {{{0x90, 60, 90}, 10}, {{0x80, 60, 64}, 20}}, 25, {}},
        // Struck again after its release: a note-off now would cut the new note.
        ReleasesCase{"AKeyStruckAgainDoesNot",
                     {{{0x90, 60, 90}, 10}, {{0x80, 60, 64}, 20}, {{0x90, 60, 90}, 30}},
                     15,
                     {}},
        // Struck twice, released once: it still sounds, by the tracker's rule.
        ReleasesCase{"AKeyStruckTwiceAndReleasedOnceDoesNot",
                     {{{0x90, 60, 90}, 10}, {{0x90, 60, 90}, 12}, {{0x80, 60, 64}, 20}},
                     15,
                     {}},
        ReleasesCase{"ThePedalLetGoGoesAgain",
                     {{{0xB1, 64, 127}, 10}, {{0xB1, 64, 0}, 20}},
                     15,
                     {{0xB1, 64, 0}}},
        ReleasesCase{"ThePedalPressedAgainDoesNot",
                     {{{0xB1, 64, 127}, 10}, {{0xB1, 64, 0}, 20}, {{0xB1, 64, 100}, 30}},
                     15,
                     {}},
        ReleasesCase{"ResetAllControllersLetsThePedalGo",
                     {{{0xB1, 64, 127}, 10}, {{0xB1, 121, 0}, 20}},
                     15,
                     {{0xB1, 64, 0}}},
        // All Notes Off releases the keys that were down; each goes again as its note-off.
        ReleasesCase{"AllNotesOffGoesAgainAsTheNoteOffsOfItsKeys",
                     {{{0x93, 60, 90}, 10},
                      {{0x93, 64, 90}, 10},
                      {{0x93, 67, 90}, 10},
                      {{0x83, 64, 0}, 11},
                      {{0xB3, 123, 0}, 20}},
                     15,
                     {{0x83, 60, 0}, {0x83, 67, 0}}},
        ReleasesCase{"AllSoundOffGoesAgainWithItsKeys",
                     {{{0x94, 60, 90}, 10}, {{0xB4, 120, 0}, 20}},
                     15,
                     {{0x84, 60, 0}, {0xB4, 120, 0}}},
        // It would cut a note struck after it on its channel; on another channel it would not.
        ReleasesCase{"AllSoundOffBeforeANoteOnItsChannelDoesNot",
                     {{{0xB4, 120, 0}, 20}, {{0x94, 62, 90}, 30}, {{0xB5, 120, 0}, 20}},
                     15,
                     {{0xB5, 120, 0}}},
        ReleasesCase{"OnlyChannelMessagesCount",
                     {{{0xC0, 5}, 20}, {{0xF0, 0x7E, 0xF7}, 20}, {{0xE0, 0, 64}, 20}},
                     15,
                     {}}),
    [](const testing::TestParamInfo<ReleasesCase>& param) { return param.param.name; });

TEST(JackReleasesTest, WhatTheBufferHasNoRoomForStaysMarkedForTheNextCycle) {
    JackReleases releases;
    for (uint8_t key = 60; key < 64; ++key) {
        const Bytes on{0x90, key, 90};
        const Bytes off{0x80, key, 64};
        releases.Wrote(on, 10e3);
        releases.Wrote(off, 20e3);
    }
    releases.MarkSince(15e3);
    int room = 3;
    std::vector<uint8_t> keys;
    const auto write = [&](std::span<const uint8_t> message) {
        if (room == 0) return false;
        --room;
        keys.push_back(message[1]);
        return true;
    };
    EXPECT_EQ(releases.WriteMarked(30e3, write), 3u);
    EXPECT_TRUE(releases.AnyMarked());
    room = 3;
    EXPECT_EQ(releases.WriteMarked(35e3, write), 1u);
    EXPECT_FALSE(releases.AnyMarked());
    EXPECT_EQ(keys, (std::vector<uint8_t>{60, 61, 62, 63}));
}

TEST(JackReleasesTest, AMarkedReleaseThatGoesInTheRingIsNotSentTwice) {
    JackReleases releases;
    const Bytes on{0x90, 60, 90};
    const Bytes off{0x80, 60, 64};
    releases.Wrote(on, 10e3);
    releases.Wrote(off, 20e3);
    releases.MarkSince(15e3);
    releases.Wrote(on, 30e3);  // the key struck again before the resend went: it stands no more
    EXPECT_FALSE(releases.AnyMarked());
}

// Milliseconds on JACK's clock; a period of 5 ms, so releases since 220 ms before a sign go again.
struct ScheduleStep {
    enum class What { Sign, Due } what;
    double atMs;
    std::optional<double> sinceMs;  // for Due: what it gives
};

struct ScheduleCase {
    const char* name;
    std::vector<ScheduleStep> steps;
};

class JackResendScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(JackResendScheduleTest, SendsAgainAtOnceAndOverTheSecondAfter) {
    JackResendSchedule schedule(JACK_RESEND_SCHEDULE);
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const ScheduleStep& step = GetParam().steps[i];
        if (step.what == ScheduleStep::What::Sign) {
            schedule.Sign(step.atMs * 1e3, 5e3);
            continue;
        }
        const std::optional<double> since = schedule.Due(step.atMs * 1e3);
        ASSERT_EQ(since.has_value(), step.sinceMs.has_value()) << "step " << i;
        if (since) {
            EXPECT_NEAR(*since / 1e3, *step.sinceMs, 1e-9) << "step " << i;
        }
    }
}

constexpr auto SIGN = ScheduleStep::What::Sign;
constexpr auto DUE = ScheduleStep::What::Due;

INSTANTIATE_TEST_SUITE_P(
    Cases, JackResendScheduleTest,
    testing::Values(
        ScheduleCase{"NothingWithoutASign", {{DUE, 1000, {}}}},
        // At once, then 25, 75, 200, 450 and 1,000 ms after the sign, then no more.
        ScheduleCase{"AtOnceThenFiveTimesMore",
                     {{SIGN, 1000, {}},
                      {DUE, 1000, 780},
                      {DUE, 1005, {}},
                      {DUE, 1025, 780},
                      {DUE, 1030, {}},
                      {DUE, 1075, 780},
                      {DUE, 1200, 780},
                      {DUE, 1450, 780},
                      {DUE, 1999, {}},
                      {DUE, 1000'000, 780},
                      {DUE, 2000'000, {}}}},
        // A cycle that comes after several steps' times takes one sending, not several.
        ScheduleCase{"LateCyclesTakeOneStepEach",
                     {{SIGN, 1000, {}}, {DUE, 1300, 780}, {DUE, 1305, {}}, {DUE, 1325, 780}}},
        // A sign while sending starts the steps again, and what goes covers both signs.
        ScheduleCase{"ANewSignStartsAgainAndKeepsTheEarlierSince",
                     {{SIGN, 1000, {}},
                      {DUE, 1000, 780},
                      {DUE, 1025, 780},
                      {SIGN, 1500, {}},
                      {DUE, 1500, 780},
                      {DUE, 1525, 780},
                      {DUE, 1574, {}},
                      {DUE, 1575, 780}}},
        // Signs in every cycle (a server that runs late for seconds) send at most every 20 ms.
        ScheduleCase{"SignsInEveryCycleSendEvery20Ms",
                     {{SIGN, 1000, {}},
                      {DUE, 1000, 780},
                      {SIGN, 1005, {}},
                      {DUE, 1005, {}},
                      {SIGN, 1010, {}},
                      {DUE, 1010, {}},
                      {SIGN, 1020, {}},
                      {DUE, 1020, 780}}},
        // After the last sending, a sign covers only what came since 220 ms before it.
        ScheduleCase{"ALaterSignCoversFromItself",
                     {{SIGN, 1000, {}},
                      {DUE, 1000, 780},
                      {DUE, 1025, 780},
                      {DUE, 1075, 780},
                      {DUE, 1200, 780},
                      {DUE, 1450, 780},
                      {DUE, 2000, 780},
                      {SIGN, 5000, {}},
                      {DUE, 5000, 4780}}}),
    [](const testing::TestParamInfo<ScheduleCase>& param) { return param.param.name; });

TEST(JackResendScheduleTest, PendingUntilTheLastSending) {
    JackResendSchedule schedule(JACK_RESEND_SCHEDULE);
    EXPECT_FALSE(schedule.Pending());
    schedule.Sign(1000e3, 5e3);
    for (const double atMs : {1000, 1025, 1075, 1200, 1450}) {
        EXPECT_TRUE(schedule.Due(atMs * 1e3).has_value());
        EXPECT_TRUE(schedule.Pending());
    }
    EXPECT_TRUE(schedule.Due(2000e3).has_value());
    EXPECT_FALSE(schedule.Pending());
}

struct HeldCase {
    const char* name;
    std::vector<Bytes> held;
    std::vector<Bytes> written;  // in the order they go
};

class JackHeldReleasesTest : public testing::TestWithParam<HeldCase> {};

TEST_P(JackHeldReleasesTest, KeepsEachReleaseOnce) {
    JackHeldReleases held;
    for (const Bytes& message : GetParam().held) held.Hold(message);
    EXPECT_EQ(held.Empty(), GetParam().written.empty());
    std::vector<Bytes> written;
    held.WriteHeld([&](std::span<const uint8_t> message) {
        written.emplace_back(message.begin(), message.end());
        return true;
    });
    EXPECT_EQ(written, GetParam().written);
    EXPECT_TRUE(held.Empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JackHeldReleasesTest,
    testing::Values(
        HeldCase{"NothingHeld", {}, {}},
        HeldCase{"ANoteOffKeepsItsVelocity", {{0x81, 60, 33}}, {{0x81, 60, 33}}},
        HeldCase{"AVelocityZeroNoteOnIsHeldAsANoteOff", {{0x91, 60, 0}}, {{0x81, 60, 0}}},
        HeldCase{"AKeyReleasedTwiceGoesOnce", {{0x80, 60, 0}, {0x90, 60, 0}}, {{0x80, 60, 0}}},
        HeldCase{"KeysInOrderOfChannelAndKey",
                 {{0x82, 70, 0}, {0x80, 61, 0}, {0x80, 60, 0}},
                 {{0x80, 60, 0}, {0x80, 61, 0}, {0x82, 70, 0}}},
        // The mode messages before the pedal, after the keys; each controller with its latest
        // value.
        HeldCase{"ControllersAfterTheKeys",
                 {{0xB0, 64, 10}, {0xB0, 123, 0}, {0x80, 60, 0}, {0xB0, 64, 0}, {0xB1, 120, 0}},
                 {{0x80, 60, 0}, {0xB0, 123, 0}, {0xB0, 64, 0}, {0xB1, 120, 0}}}),
    [](const testing::TestParamInfo<HeldCase>& param) { return param.param.name; });

TEST(JackHeldReleasesTest, WhatFindsNoRoomStaysHeld) {
    JackHeldReleases held;
    const Bytes first{0x80, 60, 0};
    const Bytes second{0x80, 61, 0};
    held.Hold(first);
    held.Hold(second);
    EXPECT_EQ(held.WriteHeld([](std::span<const uint8_t> message) { return message[1] == 60; }),
              1u);
    EXPECT_FALSE(held.Empty());
    EXPECT_EQ(held.WriteHeld([](std::span<const uint8_t>) { return true; }), 1u);
    EXPECT_TRUE(held.Empty());
}

}  // namespace
}  // namespace devicetest

// Where the ALSA output puts each message on its queue: device time mapped to the queue's clock,
// plus the constant latency, in order, a message whose time has passed at once. The mapping is
// learnt from readings of the queue's clock that come at its timer's ticks and after the hand-over.
#include "outputs/queue_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "outputs/alsa_sequencer_output.h"
#include "tests/support/case_name.h"

namespace devicetest {
namespace {

using device::ALSA_QUEUE_SCHEDULE;
using device::QueueSchedule;
using testsupport::PrintTo;

// Milliseconds, as double so that ticks and lateness read as they are.
struct Step {
    double deviceMs;    // OutgoingMessage::seconds
    double sentMs;      // OutgoingMessage::sentSeconds
    double queueNowMs;  // the queue's clock as read in Send
    double expectedMs;  // where it goes on the queue
};

struct ScheduleCase {
    const char* name;
    std::vector<Step> steps;
};

constexpr double LATENCY_MS = 5;  // ALSA_QUEUE_SCHEDULE's

class QueueScheduleTest : public testing::TestWithParam<ScheduleCase> {};

TEST_P(QueueScheduleTest, PlacesEachMessage) {
    ASSERT_EQ(ALSA_QUEUE_SCHEDULE.latencyNanos, static_cast<int64_t>(LATENCY_MS * 1e6));
    QueueSchedule schedule(ALSA_QUEUE_SCHEDULE);
    int64_t previous = 0;
    for (size_t i = 0; i < GetParam().steps.size(); ++i) {
        const Step& step = GetParam().steps[i];
        const int64_t at = schedule.Place(step.deviceMs / 1e3, step.sentMs / 1e3,
                                          static_cast<int64_t>(step.queueNowMs * 1e6));
        EXPECT_NEAR(static_cast<double>(at) / 1e6, step.expectedMs, 1e-3) << "message " << i;
        EXPECT_GE(at, previous) << "message " << i << " goes before the one ahead of it";
        previous = at;
    }
}

// The device clock reads 1000 ms when the queue's reads 500 ms (offset -500 ms) unless a case
// says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, QueueScheduleTest,
    testing::Values(
        ScheduleCase{"OnTimeGoesAtItsTimePlusTheLatency",
                     {{1000, 1000, 500, 505}, {1250, 1250, 750, 755}, {1251, 1251, 751, 756}}},
        // The device's wake-up lateness is taken out: the spacing of device times is kept.
        ScheduleCase{"HandedOverLateWithinTheLatencyKeepsItsTime",
                     {{1000, 1000, 500, 505}, {1010, 1013, 513, 515}, {1020, 1020.2, 520.2, 525}}},
        // Past its time plus the latency: at once, on the queue's now.
        ScheduleCase{"HandedOverLaterThanTheLatencyGoesAtOnce",
                     {{1000, 1000, 500, 505}, {1010, 1020, 520, 520}, {1030, 1030, 530, 535}}},
        // A chord's notes share one device time and go in the order they came.
        ScheduleCase{"SameTimeMessagesKeepTheirOrder",
                     {{1000, 1000, 500, 505},
                      {1010, 1010, 510, 515},
                      {1010, 1010.1, 510.1, 515},
                      {1010, 1010.3, 510.3, 515}}},
        // Device time may go back by a fraction of a clock; the message does not overtake.
        ScheduleCase{"AnEarlierDeviceTimeDoesNotOvertake",
                     {{1000, 1000, 500, 505}, {1010, 1010, 510, 515}, {1009.5, 1010, 510, 515}}},
        // The queue's clock is read at its timer's 4 ms ticks, up to a tick short: the mapping
        // takes the best reading, so later messages go by the true offset.
        ScheduleCase{"TickShortReadingsGiveWayToTheBestOne",
                     {{1000, 1000, 497, 502},
                      {1100, 1100, 598.5, 603.5},
                      {1200, 1200, 700, 705},
                      {1300, 1300, 797, 804.9}}},
        // A reading taken 3 ms after the hand-over (the thread was preempted) looks like a
        // better one; the mapping sinks 1 ms a second, so it is gone within seconds.
        ScheduleCase{"ALateReadingIsForgottenWithinSeconds",
                     {{1000, 1000, 500, 505},
                      {1100, 1100, 603, 608},
                      {1200, 1200, 700, 707.9},
                      {5100, 5100, 4600, 4605}}},
        // The device clock jumped against the queue's (50 ms or more): the mapping starts again
        // from the new reading rather than holding messages back.
        ScheduleCase{"AJumpOfTheClocksRetunes",
                     {{1000, 1000, 500, 505}, {1100, 1100, 700, 705}, {1200, 1200, 800, 805}}},
        ScheduleCase{"AJumpBackOfTheQueueClockRetunesAndKeepsOrder",
                     {{1000, 1000, 500, 505}, {1100, 1100, 540, 545}, {1200, 1200, 640, 645}}},
        // A queue clock 100 ppm slow: every reading is 0.1 ms lower per second. The mapping
        // sinks 1 ms per second, faster than that, so each message goes by the latest reading.
        ScheduleCase{"AQueueClockRunningSlowIsFollowed",
                     {{1000, 1000, 500, 505},
                      {11000, 11000, 10499, 10504},
                      {21000, 21000, 20498, 20503},
                      {22000, 22000, 21497.9, 21502.9}}},
        // Just after the queue started, a message 15 ms late would map before its zero.
        ScheduleCase{"NeverBeforeTheQueuesStart", {{990, 1005, 0.5, 0.5}}}),
    [](const testing::TestParamInfo<ScheduleCase>& param) { return param.param.name; });

struct RealTimeCase {
    const char* name;
    int64_t nanos;
    uint32_t seconds;
    uint32_t nanoseconds;
};

class QueueRealTimeTest : public testing::TestWithParam<RealTimeCase> {};

TEST_P(QueueRealTimeTest, SplitsAndJoins) {
    const device::QueueRealTime time = device::ToQueueRealTime(GetParam().nanos);
    EXPECT_EQ(time.seconds, GetParam().seconds);
    EXPECT_EQ(time.nanoseconds, GetParam().nanoseconds);
    if (GetParam().nanos >= 0) {
        EXPECT_EQ(device::FromQueueRealTime(time.seconds, time.nanoseconds), GetParam().nanos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Times, QueueRealTimeTest,
    testing::Values(RealTimeCase{"Zero", 0, 0, 0},
                    RealTimeCase{"UnderASecond", 999'999'999, 0, 999'999'999},
                    RealTimeCase{"WholeSecond", 1'000'000'000, 1, 0},
                    RealTimeCase{"AnHourAndABit", 3'600'000'000'123, 3600, 123},
                    RealTimeCase{"NegativeIsZero", -5, 0, 0}),
    [](const testing::TestParamInfo<RealTimeCase>& param) { return param.param.name; });

struct AddressCase {
    const char* name;
    const char* portName;
    bool found;
    int client;
    int port;
};

class AddressInPortNameTest : public testing::TestWithParam<AddressCase> {};

TEST_P(AddressInPortNameTest, ReadsTheTrailingAddress) {
    const auto address = device::AddressInPortName(GetParam().portName);
    ASSERT_EQ(address.has_value(), GetParam().found);
    if (!address) return;
    EXPECT_EQ(address->client, GetParam().client);
    EXPECT_EQ(address->port, GetParam().port);
}

INSTANTIATE_TEST_SUITE_P(
    Names, AddressInPortNameTest,
    testing::Values(AddressCase{"Plain", "Midi Through:Midi Through Port-0 14:0", true, 14, 0},
                    AddressCase{"ParenthesesInTheName",
                                "FLUID Synth (4242):Synth input port (4242:0) 128:0", true, 128, 0},
                    AddressCase{"HighPort", "USB Keys:USB Keys MIDI 2 24:1", true, 24, 1},
                    AddressCase{"NoAddress", "Some Port", false, 0, 0},
                    AddressCase{"NoPortNumber", "Some Port 12:", false, 0, 0},
                    AddressCase{"NoClientNumber", "Some Port :3", false, 0, 0},
                    AddressCase{"TrailingText", "Some Port 12:3a", false, 0, 0},
                    AddressCase{"ColonOnlyInTheName", "Client:Port", false, 0, 0}),
    [](const testing::TestParamInfo<AddressCase>& param) { return param.param.name; });

}  // namespace
}  // namespace devicetest

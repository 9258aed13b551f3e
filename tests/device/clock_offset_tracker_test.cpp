// The offset between the device's clock and an output's, learnt from the readings each message
// gives, for both kinds of output: JACK's clock, whose readings are only ever over the true
// offset, and an ALSA queue's, read as of its timer's last tick and so mostly short of it.
#include "outputs/clock_offset_tracker.h"

#include <gtest/gtest.h>

#include <vector>

#include "outputs/jack_schedule.h"
#include "outputs/queue_schedule.h"
#include "tests/support/case_name.h"

namespace devicetest {
namespace {

using device::ALSA_QUEUE_SCHEDULE;
using device::ClockOffsetTracker;
using device::JACK_CLOCK_MAPPING;
using testsupport::PrintTo;

// Milliseconds, so that the readings read as they are.
struct Reading {
    double sentMs;       // OutgoingMessage::sentSeconds
    double outputNowMs;  // the output's clock when the message reached it
    double expectedMs;   // the output's clock minus device time, after it
};

struct OffsetCase {
    const char* name;
    ClockOffsetTracker::Settings settings;
    std::vector<Reading> readings;
};

class ClockOffsetTrackerTest : public testing::TestWithParam<OffsetCase> {};

TEST_P(ClockOffsetTrackerTest, FollowsTheBestReading) {
    ClockOffsetTracker tracker(GetParam().settings);
    for (size_t i = 0; i < GetParam().readings.size(); ++i) {
        const Reading& reading = GetParam().readings[i];
        tracker.Observe(reading.sentMs / 1e3, (reading.outputNowMs - reading.sentMs) / 1e3);
        EXPECT_NEAR(tracker.OffsetSeconds() * 1e3, reading.expectedMs, 1e-6) << "reading " << i;
    }
}

constexpr ClockOffsetTracker::Settings JACK = JACK_CLOCK_MAPPING;
constexpr ClockOffsetTracker::Settings QUEUE = ALSA_QUEUE_SCHEDULE.offset;

// JACK's clock reads 500 ms more than the device's, and the queue's 500 ms less, unless a case
// says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, ClockOffsetTrackerTest,
    testing::Values(
        OffsetCase{"JackTheFirstReadingAnchors", JACK, {{1000, 1500.007, 500.007}}},
        // The first message came 40 us after its hand-over, the next one 8 us after.
        OffsetCase{"JackABetterReadingTakesOver",
                   JACK,
                   {{1000, 1500.040, 500.040}, {1000, 1500.008, 500.008}}},
        // The thread was preempted for 3 ms between the hand-over and the output: the mapping
        // keeps the earlier reading, risen by 50 us a second for the 10 ms between them.
        OffsetCase{"JackAPreemptedReadingIsIgnored",
                   JACK,
                   {{1000, 1500.005, 500.005}, {1010, 1513, 500.0055}}},
        // JACK's clock (not slewed by time synchronisation) gains 10 us a second on the
        // device's: readings rise slower than the mapping may, so each goes by the latest.
        OffsetCase{"JackAClockRunningFastIsFollowed",
                   JACK,
                   {{1000, 1500, 500}, {2000, 2500.010, 500.010}, {3000, 3500.020, 500.020}}},
        OffsetCase{"JackAClockRunningSlowIsFollowed",
                   JACK,
                   {{1000, 1500, 500}, {2000, 2499.990, 499.990}, {3000, 3499.980, 499.980}}},
        // The device's clock stood still (virtual time) or was restarted: more than 100 ms
        // above the mapping, a reading starts it again rather than placing every message late.
        OffsetCase{
            "JackAJumpRetunes", JACK, {{1000, 1500, 500}, {1100, 1800, 700}, {1200, 1900, 700}}},
        OffsetCase{"JackAJumpWithinTheRetuneStepIsAPreemption",
                   JACK,
                   {{1000, 1500, 500}, {1000, 1580, 500}}},
        OffsetCase{"QueueTheFirstReadingAnchors", QUEUE, {{1000, 497, -503}}},
        // Read at the queue timer's 4 ms ticks, up to a tick short: the best reading takes over
        // at once, and the mapping sinks from it by 1 ms a second (0.1 ms in 100 ms).
        OffsetCase{
            "QueueTickShortReadingsGiveWayToTheBestOne",
            QUEUE,
            {{1000, 497, -503}, {1100, 598.5, -501.5}, {1200, 700, -500}, {1300, 797, -500.1}}},
        // A reading taken 3 ms after the hand-over (the thread was preempted) looks like a
        // better one; the mapping sinks 1 ms a second, so it is gone within seconds.
        OffsetCase{"QueueALateReadingIsForgottenWithinSeconds",
                   QUEUE,
                   {{1000, 500, -500}, {1100, 603, -497}, {1200, 700, -497.1}, {5100, 4600, -500}}},
        // A queue clock 100 ppm slow: every reading is 0.1 ms lower per second. The mapping
        // sinks faster than that, so it goes by the latest reading.
        OffsetCase{"QueueAClockRunningSlowIsFollowed",
                   QUEUE,
                   {{1000, 500, -500}, {11000, 10499, -501}, {21000, 20498, -502}}},
        // The clocks moved against each other by 50 ms or more: the mapping starts again from
        // the new reading rather than holding messages back.
        OffsetCase{"QueueAJumpBackRetunes", QUEUE, {{1000, 500, -500}, {1100, 540, -560}}},
        OffsetCase{"QueueAJumpWithinTheRetuneStepIsAShortReading",
                   QUEUE,
                   {{1000, 500, -500}, {1000, 460, -500}}},
        OffsetCase{
            "QueueAJumpForwardIsTakenAtOnce", QUEUE, {{1000, 500, -500}, {1100, 800, -300}}}),
    [](const testing::TestParamInfo<OffsetCase>& param) { return param.param.name; });

}  // namespace
}  // namespace devicetest

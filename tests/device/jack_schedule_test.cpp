// Where the JACK output puts each message: its device time on JACK's clock, learnt from the
// readings each message gives, and the frame of that time within the cycle that holds it, by the
// cycle's own times, as JACK maps frames back to its clock.
#include "device/jack_schedule.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/case_name.h"

namespace devicetest {
namespace {

using device::JACK_CLOCK_MAPPING;
using device::JackClockMapping;
using device::JackCycle;
using device::JackPlacement;
using testsupport::PrintTo;

// Milliseconds, so that the readings read as they are.
struct Reading {
    double sentMs;      // OutgoingMessage::sentSeconds
    double jackNowMs;   // JACK's clock when the message reached the output
    double expectedMs;  // JACK's clock minus device time, after it
};

struct MappingCase {
    const char* name;
    std::vector<Reading> readings;
};

class JackClockMappingTest : public testing::TestWithParam<MappingCase> {};

TEST_P(JackClockMappingTest, FollowsTheBestReading) {
    JackClockMapping mapping(JACK_CLOCK_MAPPING);
    for (size_t i = 0; i < GetParam().readings.size(); ++i) {
        const Reading& reading = GetParam().readings[i];
        mapping.Observe(reading.sentMs / 1e3, reading.jackNowMs * 1e3);
        EXPECT_NEAR(mapping.OffsetMicros() / 1e3, reading.expectedMs, 1e-6) << "reading " << i;
    }
}

// JACK's clock reads 500 ms more than the device's unless a case says otherwise.
INSTANTIATE_TEST_SUITE_P(
    Cases, JackClockMappingTest,
    testing::Values(
        MappingCase{"TheFirstReadingAnchors", {{1000, 1500.007, 500.007}}},
        // The first message came 40 us after its hand-over, the next one 8 us after.
        MappingCase{"ABetterReadingTakesOver",
                    {{1000, 1500.040, 500.040}, {1000, 1500.008, 500.008}}},
        // The thread was preempted for 3 ms between the hand-over and the output: the mapping
        // keeps the earlier reading, risen by 50 us a second for the 10 ms between them.
        MappingCase{"APreemptedReadingIsIgnored",
                    {{1000, 1500.005, 500.005}, {1010, 1513, 500.0055}}},
        // JACK's clock (not slewed by time synchronisation) gains 10 us a second on the
        // device's: readings rise slower than the mapping may, so each goes by the latest.
        MappingCase{"AJackClockRunningFastIsFollowed",
                    {{1000, 1500, 500}, {2000, 2500.010, 500.010}, {3000, 3500.020, 500.020}}},
        MappingCase{"AJackClockRunningSlowIsFollowed",
                    {{1000, 1500, 500}, {2000, 2499.990, 499.990}, {3000, 3499.980, 499.980}}},
        // The device's clock stood still (virtual time) or was restarted: more than 100 ms
        // above the mapping, a reading starts it again rather than placing every message late.
        MappingCase{"AJumpRetunes", {{1000, 1500, 500}, {1100, 1800, 700}, {1200, 1900, 700}}},
        MappingCase{"AJumpWithinTheRetuneStepIsAPreemption",
                    {{1000, 1500, 500}, {1000, 1580, 500}}}),
    [](const testing::TestParamInfo<MappingCase>& param) { return param.param.name; });

// A cycle of 256 frames from frame 1000, at 10,000 us on JACK's clock; JACK expects the next at
// 15,333 us: 20.83 us a frame.
constexpr JackCycle CYCLE{1000, 256, 10'000, 15'333};
constexpr double MICROS_PER_FRAME = (CYCLE.nextMicros - CYCLE.currentMicros) / CYCLE.frames;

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

}  // namespace
}  // namespace devicetest

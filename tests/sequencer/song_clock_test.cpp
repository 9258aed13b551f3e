#include "sequencer/song_clock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/case_name.h"

namespace {

using namespace sequencer;

// The clock as the dispatcher drives it: a new song at the default tempo, then the device rate.
SongClock StartedClock(int division, int tempo = 120) {
    SongClock clock;
    StartSongClock(clock, division);
    SetDeviceRate(clock, tempo, TimebaseFor(division));
    return clock;
}

struct WholeCase {
    int division;
    int bpm;
};
void PrintTo(const WholeCase& c, std::ostream* os) {
    *os << "division " << c.division << " at " << c.bpm << " bpm";
}

class OneTickOneClock : public testing::TestWithParam<WholeCase> {};

TEST_P(OneTickOneClock, HoldsForTheDeviceTimebasesAtWholeTempos) {
    const int bpm = GetParam().bpm;
    SongClock clock = StartedClock(GetParam().division);
    SetSongTempo(clock, 0, static_cast<uint32_t>(60000000 / bpm));
    SetDeviceRate(clock, bpm, TimebaseFor(GetParam().division));
    uint64_t tick = 0;
    for (uint32_t delta : {0u, 48u, 48u, 0u, 192u, 15u, 1u, 239u, 240u, 100000u}) {
        tick += delta;
        EXPECT_EQ(TakeTiming(clock, tick), delta);
    }
}

INSTANTIATE_TEST_SUITE_P(Timebases, OneTickOneClock,
                         testing::Values(WholeCase{48, 120}, WholeCase{72, 60}, WholeCase{96, 100},
                                         WholeCase{120, 240}, WholeCase{144, 8}, WholeCase{168, 96},
                                         WholeCase{192, 120}),
                         [](const testing::TestParamInfo<WholeCase>& caseInfo) {
                             return "Division" + std::to_string(caseInfo.param.division) + "At" +
                                    std::to_string(caseInfo.param.bpm) + "Bpm";
                         });

// Song time of a message in seconds, as the test computes it independently.
struct TempoChange {
    uint64_t tick;
    uint32_t microseconds;
};

// Plays a walk of messages and tempo changes through the clock and checks, at every message,
// that the device time (the sum of timing / rate) is within half a clock of the exact song time:
// a clock of the current rate, or, for a message that goes at once (timing 0), of the slowest
// rate since the last message that waited, since the device cannot go back in time.
void ExpectDeviceFollowsSong(int division, int steps) {
    SongClock clock = StartedClock(division);
    const bool timeCode = (division & 0x8000) != 0;
    const double ticksPerSecond =
        timeCode ? -static_cast<int8_t>(division >> 8) * static_cast<double>(division & 0xFF) : 0;
    const int timebase = TimebaseFor(division);
    double songSeconds = 0, deviceSeconds = 0;
    uint32_t songTempo = SMF_DEFAULT_TEMPO;
    int deviceTempo = 120;
    double boundRate = deviceTempo * timebase / 60.0;
    uint64_t tick = 0, lastTick = 0;
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    auto advance = [&](uint64_t to) {
        double ticks = static_cast<double>(to - lastTick);
        songSeconds += timeCode ? ticks / ticksPerSecond : ticks * songTempo / 1e6 / division;
        lastTick = to;
    };
    for (int step = 0; step < steps; ++step) {
        tick += next(4) == 0 ? 0 : next(2000);
        if (next(5) == 0) {
            advance(tick);
            songTempo = 300000 + next(900000);  // 50 to 200 beats per minute, rarely whole
            SetSongTempo(clock, tick, songTempo);
            if (!timeCode) {
                deviceTempo = TempoCommandValue(songTempo);
                SetDeviceRate(clock, deviceTempo, timebase);
            }
            continue;
        }
        advance(tick);
        const double rate = deviceTempo * timebase / 60.0;
        const uint32_t timing = TakeTiming(clock, tick);
        deviceSeconds += timing / rate;
        boundRate = timing > 0 ? rate : std::min(boundRate, rate);
        ASSERT_NEAR(deviceSeconds, songSeconds, 0.5 / boundRate + 1e-9) << "step " << step;
    }
}

TEST(SongClockTimeline, StaysWithinHalfAClockOfTheSongForEveryDivision) {
    // Ticks per quarter note that are not a timebase, and time code (25 x 40, 24 x 4, 30 x 80).
    for (int division : {96, 100, 384, 480, 960, 0xE728, 0xE804, 0xE250}) {
        SCOPED_TRACE(division);
        ExpectDeviceFollowsSong(division, 20000);
    }
}

TEST(SongClockTimeline, CountsTheTimeBeforeATempoChangeAtTheNewDeviceRate) {
    SongClock clock = StartedClock(96);
    EXPECT_EQ(TakeTiming(clock, 0), 0u);
    // 48 ticks at 120 beats per minute (0.25 s), then 48 at 60 (0.5 s): 0.75 s at 96 clocks/s.
    SetSongTempo(clock, 48, 1000000);
    SetDeviceRate(clock, 60, 96);
    EXPECT_EQ(TakeTiming(clock, 96), 72u);
}

TEST(SongClockTimeline, CarriesTheFractionSoNoErrorAccumulates) {
    // 480 ticks per quarter at timebase 192: one tick is 0.4 clock.
    SongClock clock = StartedClock(480);
    uint64_t total = 0;
    for (uint64_t tick = 1; tick <= 10000; ++tick) {
        total += TakeTiming(clock, tick);
        ASSERT_LE(std::fabs(static_cast<double>(total) - 0.4 * static_cast<double>(tick)), 0.5);
    }
    EXPECT_EQ(total, 4000u);
}

TEST(SongClockTimeline, PlaysDropFrameTimeCodeAtTwentyNineNinetySeven) {
    // -29 frames per second, 1 tick per frame: 30000 ticks last 1001 s; 384 clocks a second.
    SongClock clock = StartedClock(0xE301);
    EXPECT_EQ(TakeTiming(clock, 30000), 1001u * 384u);
}

TEST(SongClockTimeline, IgnoresTempoForTimeCode) {
    SongClock clock = StartedClock(0xE728);  // 1000 ticks a second
    SetSongTempo(clock, 0, 1000000);
    EXPECT_EQ(TakeTiming(clock, 1000), 384u);
}

TEST(SongClockTimeline, CutsAWaitBeyondOneTimingAndCarriesTheRest) {
    SongClock clock = StartedClock(48);
    const uint64_t tick = uint64_t{1} << 33;
    uint64_t total = 0;
    for (int message = 0; message < 3; ++message) total += TakeTiming(clock, tick);
    EXPECT_EQ(total, tick);
    EXPECT_EQ(TakeTiming(clock, tick), 0u);
}

}  // namespace

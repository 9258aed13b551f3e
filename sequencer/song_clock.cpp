/*
 * Song time is kept as a whole number of small units, chosen per division so that a tick is a
 * whole number of them and nothing is rounded until clocks or microseconds are asked for.
 * StartSongClock picks the unit, SetSongTempo changes how many a tick takes, and TakeTiming turns
 * the units gathered since the last message into clocks. SetDeviceRate must come before
 * TakeTiming: at rate 0 the gathered units yield no clocks and are then cleared. SongMicrosAt and
 * FirstTickAtOrAfter read the clock without moving it.
 */
#include "sequencer/song_clock.h"

#include <algorithm>
#include <limits>

#include "protocol/mpu401_protocol.h"

namespace sequencer {

namespace {

constexpr uint64_t MicrosecondsPerSecond = 1000000;
constexpr uint64_t SecondsPerMinute = 60;

// Quotient rounded toward minus infinity; divisor > 0.
ClockInteger FloorDivide(ClockInteger value, ClockInteger divisor) {
    ClockInteger quotient = value / divisor;
    // Integer division truncates toward zero, so an inexact negative quotient is one too high: -7
    // / 2 gives -3 and becomes -4.
    if (value % divisor != 0 && value < 0) --quotient;
    return quotient;
}

ClockInteger NearestQuotient(ClockInteger value, ClockInteger divisor) {
    return FloorDivide(value + divisor / 2, divisor);
}

void AdvanceTo(SongClock& clock, uint64_t tick) {
    // The subtraction below is unsigned and would wrap for an older tick.
    if (tick <= clock.lastTick) return;
    const ClockInteger units =
        static_cast<ClockInteger>(tick - clock.lastTick) * clock.unitsPerTick;
    clock.carriedUnits += units;
    clock.songUnits += units;
    clock.lastTick = tick;
}

// Song units in micros microseconds, rounded up: the first unit count at or past it.
ClockInteger UnitsReaching(const SongClock& clock, int64_t micros) {
    const ClockInteger scaled = static_cast<ClockInteger>(micros) * clock.unitsPerSecond;
    // Flooring the negated value gives a ceiling: 1500 microseconds at 1000 units per second is
    // 1.5 units, -1.5 floors to -2, and the result is 2.
    return -FloorDivide(-scaled, static_cast<ClockInteger>(MicrosecondsPerSecond));
}

bool IsTimeCode(int division) {
    return (division & 0x8000) != 0;
}

}  // namespace

bool DivisionHasTickLength(int division) {
    if (IsTimeCode(division)) return (division & 0xFF) != 0;
    return division > 0 && division <= 0x7FFF;
}

int TimebaseFor(int division) {
    if (IsTimeCode(division)) return 192;
    return std::clamp(division - division % 24, 48, 192);
}

int TempoCommandValue(uint32_t microsecondsPerQuarter) {
    if (microsecondsPerQuarter == 0) return mpu::MPU_TEMPO_MAX;
    uint64_t perMinute = SecondsPerMinute * MicrosecondsPerSecond;
    uint64_t bpm = (perMinute + microsecondsPerQuarter / 2) / microsecondsPerQuarter;
    return static_cast<int>(std::clamp<uint64_t>(bpm, mpu::MPU_TEMPO_MIN, mpu::MPU_TEMPO_MAX));
}

void StartSongClock(SongClock& clock, int division) {
    clock = SongClock{};
    clock.timeCode = IsTimeCode(division);
    if (clock.timeCode) {
        // The high byte is the negated frame rate; -29 stands for 30 drop-frame, 29.97 fps.
        int framesPerSecond = -static_cast<int8_t>(static_cast<uint8_t>(division >> 8));
        uint64_t ticksPerFrame = static_cast<uint64_t>(division & 0xFF);
        if (framesPerSecond == 29) {
            // A frame lasts 1001/30000 s, so counting in 1/(30000 x ticksPerFrame) s makes each
            // tick exactly 1001 units.
            clock.unitsPerSecond = 30000 * ticksPerFrame;
            clock.unitsPerTick = 1001;
        } else {
            clock.unitsPerSecond = static_cast<uint64_t>(framesPerSecond) * ticksPerFrame;
            clock.unitsPerTick = 1;
        }
    } else {
        clock.unitsPerSecond = static_cast<uint64_t>(division) * MicrosecondsPerSecond;
        clock.unitsPerTick = SMF_DEFAULT_TEMPO;
    }
    // TakeTiming and SongMicrosAt divide by values built on this, so a division without a tick
    // length must not leave it 0.
    clock.unitsPerSecond = std::max<uint64_t>(clock.unitsPerSecond, 1);
}

void SetSongTempo(SongClock& clock, uint64_t tick, uint32_t microsecondsPerQuarter) {
    if (clock.timeCode || microsecondsPerQuarter == 0) return;
    // The ticks up to here are counted at the old tempo first; setting unitsPerTick earlier would
    // stretch or shrink time already past.
    AdvanceTo(clock, tick);
    clock.unitsPerTick = microsecondsPerQuarter;
}

void SetDeviceRate(SongClock& clock, int tempo, int timebase) {
    uint32_t rate = static_cast<uint32_t>(std::max(tempo, 1) * std::max(timebase, 1));
    // The carried remainder is a span of real time; restate it in clocks of the new rate.
    if (clock.rate != 0 && rate != clock.rate) {
        // Halving the rate from 14400 to 7200 halves the remainder, since the same time now holds
        // half the clocks.
        clock.remainder = NearestQuotient(clock.remainder * rate, clock.rate);
    }
    clock.rate = rate;
}

uint32_t TakeTiming(SongClock& clock, uint64_t tick) {
    AdvanceTo(clock, tick);
    const ClockInteger perClock =
        static_cast<ClockInteger>(SecondsPerMinute) * clock.unitsPerSecond;
    const ClockInteger exact = clock.carriedUnits * clock.rate + clock.remainder;
    ClockInteger timing = NearestQuotient(exact, perClock);
    // A message due before the device's position goes at once; a wait longer than a timing can
    // hold is cut, and the rest is carried to the next message.
    timing = std::clamp<ClockInteger>(timing, 0, std::numeric_limits<uint32_t>::max());
    // What rounding or the clamp left out stays here: 1.4 clocks are sent as 1 and leave 0.4, so a
    // following 1.4 makes 1.8, is sent as 2 and leaves -0.2.
    clock.remainder = exact - timing * perClock;
    clock.carriedUnits = 0;
    return static_cast<uint32_t>(timing);
}

int64_t SongMicrosAt(const SongClock& clock, uint64_t tick) {
    ClockInteger units = clock.songUnits;
    if (tick > clock.lastTick)
        units += static_cast<ClockInteger>(tick - clock.lastTick) * clock.unitsPerTick;
    const ClockInteger micros =
        FloorDivide(units * static_cast<ClockInteger>(MicrosecondsPerSecond),
                    static_cast<ClockInteger>(clock.unitsPerSecond));
    return static_cast<int64_t>(
        std::min<ClockInteger>(micros, std::numeric_limits<int64_t>::max()));
}

uint64_t FirstTickAtOrAfter(const SongClock& clock, int64_t micros) {
    const ClockInteger needed = UnitsReaching(clock, micros) - clock.songUnits;
    if (needed <= 0 || clock.unitsPerTick == 0) return clock.lastTick;
    const ClockInteger perTick = static_cast<ClockInteger>(clock.unitsPerTick);
    // Rounds up to a whole tick. At division 120 and 500000 microseconds per quarter, 10000
    // microseconds need 1200000 units, or 2.4 ticks, so the answer is 3 ticks on.
    const ClockInteger ticks = (needed + perTick - 1) / perTick;
    const ClockInteger limit = std::numeric_limits<uint64_t>::max() - clock.lastTick;
    return clock.lastTick + static_cast<uint64_t>(std::min(ticks, limit));
}

void StartClockAt(SongClock& clock, int64_t micros) {
    // Usually negative: with the clock at 1.0 s and a start at 1.2 s it holds -0.2 s, so an event
    // at 1.5 s adds 0.5 s and waits 0.3 s.
    clock.carriedUnits = clock.songUnits - UnitsReaching(clock, micros);
    clock.remainder = 0;
}

}  // namespace sequencer

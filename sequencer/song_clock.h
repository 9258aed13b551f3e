// The one conversion from song time to device clocks.
//
// The device counts clocks at tempo x timebase / 60 per second, with the tempo and timebase last
// commanded before the message (a command that arrives while an answered event still waits
// takes effect when that event plays). So the timing of each queued message is the exact song
// time since the previous queued message, from the file's ticks, division and tempo map,
// expressed in clocks at that rate and rounded to the nearest clock; the rounding remainder is
// carried to the next message, so the device's timeline stays within half a clock of the song.
// All arithmetic is in integers: where the division is one of the device's timebases and the
// tempo a whole number of beats per minute, one tick is exactly one clock.
//
// Only the playback worker uses it, so it needs no lock.
#pragma once

#include <cstdint>

namespace sequencer {

__extension__ typedef __int128 ClockInteger;

constexpr uint32_t SMF_DEFAULT_TEMPO = 500000;  // microseconds per quarter note: 120 bpm
constexpr int SMF_DEFAULT_BPM = 120;

struct SongClock {
    bool timeCode = false;          // a division in frames per second and ticks per frame
    uint64_t unitsPerSecond = 1;    // song time is counted in units of 1 / unitsPerSecond s
    uint64_t unitsPerTick = 0;      // the song tempo in microseconds, or fixed for time code
    uint64_t lastTick = 0;          // song time is counted up to this tick
    ClockInteger songUnits = 0;     // song time from the song's start to lastTick
    ClockInteger carriedUnits = 0;  // song time since the last queued message
    // What the last timing left over, in 1 / (60 x unitsPerSecond) clocks at the current rate;
    // positive when the device is ahead of the song.
    ClockInteger remainder = 0;
    uint32_t rate = 0;  // tempo x timebase the device counts at; 0 before the first
};

// True when the division gives ticks a length: 1..32767 ticks per quarter note, or a frame rate
// with at least one tick per frame.
bool DivisionHasTickLength(int division);
// The device timebase for a division: the division itself when it is one of the seven
// (48..192 in steps of 24), else the largest below it, 192 above 192 and 48 below 48; 192 for
// time code divisions.
int TimebaseFor(int division);
// The tempo command's value for microseconds per quarter note: the nearest whole number of beats
// per minute within the device's range.
int TempoCommandValue(uint32_t microsecondsPerQuarter);

// A new song at time 0, at the SMF default tempo (120 beats per minute); the device rate is
// unknown until SetDeviceRate.
void StartSongClock(SongClock& clock, int division);
// A tempo event at tick; ignored for time code divisions, where tempo does not change timing.
void SetSongTempo(SongClock& clock, uint64_t tick, uint32_t microsecondsPerQuarter);
// The device has been commanded this tempo and timebase.
void SetDeviceRate(SongClock& clock, int tempo, int timebase);
// The timing of a message queued at tick, which must not be before the last one.
uint32_t TakeTiming(SongClock& clock, uint64_t tick);

// The song time of tick (not before the clock's last tick) in whole microseconds from the song's
// start, rounded down: the position the sequencer tags queued events with.
int64_t SongMicrosAt(const SongClock& clock, uint64_t tick);
// The first tick, not before the clock's last tick, whose song time is micros or later, at the
// tempo in force now (a later tempo event moves it).
uint64_t FirstTickAtOrAfter(const SongClock& clock, int64_t micros);
// A run that starts at song time micros (not before the clock's last tick's): the next timing
// counts from there, and the device's position is taken as exact.
void StartClockAt(SongClock& clock, int64_t micros);

}  // namespace sequencer

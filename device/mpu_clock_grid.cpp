// The engine's clock grid: where each clock falls on the device's time, and how settings, stops
// and starts move it. The rules are in docs/driver-protocol.md.
#include <algorithm>
#include <cmath>

#include "device/mpu_engine.h"

namespace device {
namespace {

// Clock positions are sums of periods in floating point: a position a rounding error short of a
// clock is that clock.
constexpr double CLOCK_EPSILON = 1e-6;

}  // namespace

double MpuEngine::ClocksPerSecond() const {
    return tempo_ * timebase_ / 60.0 * relativeTempo_ / 64.0;
}

double MpuEngine::ClockAt(double seconds) const {
    return grid_.startClock + (seconds - grid_.startSeconds) * grid_.clocksPerSecond;
}

int64_t MpuEngine::ClockPeriodAt(double seconds) const {
    return static_cast<int64_t>(std::floor(ClockAt(seconds) + CLOCK_EPSILON));
}

double MpuEngine::TimeOfClock(double clock) const {
    return grid_.startSeconds + (clock - grid_.startClock) / grid_.clocksPerSecond;
}

double MpuEngine::HeldSeconds() const {
    return TimeOfClock(static_cast<double>(held_.dueClock));
}

double MpuEngine::CountingSeconds(double now) const {
    return playing_ ? Stamp(now) : stopSeconds_;
}

void MpuEngine::StartGrid(double seconds) {
    grid_ = Grid{seconds, 0.0, ClocksPerSecond()};
    gridRunning_ = true;
}

void MpuEngine::RestartGridAt(double clock) {
    grid_ = Grid{TimeOfClock(clock), clock, ClocksPerSecond()};
}

// With a request open and no stall, the next event's wait counts from the previous event's
// clock, so the new rate does too: the host sends a setting right after the event that comes
// before it, however long that took.
double MpuEngine::SettingClock(double now) const {
    const double counting = CountingSeconds(now);
    if (gridRunning_ && track_ == TrackState::Requested && !AnswerStartsGrid(counting)) {
        return static_cast<double>(playedClock_);
    }
    return ClockAt(counting);
}

// The host's pause around every command (0xFC, 0x05, discarding read, command, 0x0A) moves
// nothing, however long a loaded machine makes it: an event that came due meanwhile plays late,
// on its clock, and the grid goes on. A stop longer than a stall keeps the wait that was left.
void MpuEngine::ResumeGrid(double now) {
    const double stopped = Stamp(now) - stopSeconds_;
    if (stopped <= STALL_SECONDS) return;
    const double periods = std::floor(stopped * grid_.clocksPerSecond + CLOCK_EPSILON);
    const double shift = periods / grid_.clocksPerSecond;
    grid_.startSeconds += shift;
    requestRaised_ += shift;
}

// Nothing has played on this grid yet (the first answer after 0xB8, or after play started with no
// track data), or the device waited longer than a stall (it stood idle, the host stalled): what
// the grid held before is gone, and the answer's wait (a song's opening rest) counts from when it
// came.
bool MpuEngine::AnswerStartsGrid(double arrival) const {
    return openingRequest_ || arrival - requestRaised_ > STALL_SECONDS;
}

// The grid moves later by the part of a period that had passed at arrival (none when the answer
// came on a clock, as it always does in virtual time).
void MpuEngine::StartGridOnArrival(double arrival) {
    const int64_t clock = std::max(playedClock_, ClockPeriodAt(arrival));
    if (ClockAt(arrival) - static_cast<double>(clock) > CLOCK_EPSILON) {
        grid_ = Grid{arrival, static_cast<double>(clock), grid_.clocksPerSecond};
    }
    playedClock_ = clock;
}

}  // namespace device

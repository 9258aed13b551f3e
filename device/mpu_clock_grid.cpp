// The engine's clock grid: where each clock falls on the device's time, and how settings, stops
// and starts move it. The rules are in software_mpu401.h.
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
    const double onGrid = TimeOfClock(static_cast<double>(held_.dueClock));
    return held_.late ? std::max(onGrid, held_.arrival) : onGrid;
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

// With a request open and its answer still in time, the next event's wait counts from the
// previous event's clock, so the new rate does too: the host sends a setting right after the
// event that comes before it, however long that took.
double MpuEngine::SettingClock(double now) const {
    const double counting = CountingSeconds(now);
    if (gridRunning_ && track_ == TrackState::Requested && counting < requestDeadline_) {
        return static_cast<double>(playedClock_);
    }
    return ClockAt(counting);
}

void MpuEngine::ResumeGrid(double now) {
    const double stopped = Stamp(now) - stopSeconds_;
    const double periods = std::floor(stopped * grid_.clocksPerSecond + CLOCK_EPSILON);
    if (periods <= 0) return;
    const double shift = periods / grid_.clocksPerSecond;
    grid_.startSeconds += shift;
    requestDeadline_ += shift;
    held_.arrival += shift;
}

}  // namespace device

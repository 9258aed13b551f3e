/*
 * Keeps a running minimum of the sign-turned readings that creeps upward with hand-over time, so
 * one late reading barely moves it.
 */
#include "outputs/clock_offset_tracker.h"

#include <algorithm>

namespace device {

void ClockOffsetTracker::Observe(double sentSeconds, double readingSeconds) {
    const double reading = Sign() * readingSeconds;
    if (!anchored_ || reading > estimate_ + settings_.retuneSeconds) {
        estimate_ = reading;
        anchored_ = true;
    } else {
        // A message handed over earlier than the last adds no drift.
        const double elapsed = std::max(sentSeconds - lastSent_, 0.0);
        estimate_ = std::min(estimate_ + elapsed * settings_.driftPerSecond, reading);
    }
    lastSent_ = sentSeconds;
}

}  // namespace device

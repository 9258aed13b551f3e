#include "device/jack_schedule.h"

#include <algorithm>
#include <cmath>

namespace device {

void JackClockMapping::Observe(double sentSeconds, double jackNowMicros) {
    const double sent = sentSeconds * 1e6;
    const double observed = jackNowMicros - sent;
    if (!anchored_ || observed > offset_ + settings_.retuneMicros) {
        offset_ = observed;
        anchored_ = true;
    } else {
        const double elapsed = std::max(sent - lastSent_, 0.0) / 1e6;
        offset_ = std::min(offset_ + elapsed * settings_.riseMicrosPerSecond, observed);
    }
    lastSent_ = sent;
}

// JACK maps frame f of the cycle to currentMicros + (f - frame) * (nextMicros - currentMicros)
// / frames, rounded to a microsecond; this is that line solved for the offset.
JackPlacement PlaceInCycle(double atMicros, const JackCycle& cycle, uint32_t notBefore) {
    const double span = cycle.nextMicros - cycle.currentMicros;
    if (cycle.frames == 0 || span <= 0) return {JackPlacement::Where::ThisCycle, notBefore, false};
    const double position = (atMicros - cycle.currentMicros) * cycle.frames / span;
    // A time more than a few cycles ahead is no time this output gave (its times are at most one
    // period after their hand-over): it goes now rather than holding up every message behind it.
    if (position >= 4.0 * cycle.frames) return {JackPlacement::Where::ThisCycle, notBefore, true};
    const double rounded = std::round(position);
    if (rounded >= cycle.frames) return {JackPlacement::Where::LaterCycle, 0, false};
    const auto offset = static_cast<uint32_t>(std::max(rounded, 0.0));
    // Its time passed before this cycle, or the device sent it after one of a later time.
    const bool late = rounded < 0 || offset < notBefore;
    return {JackPlacement::Where::ThisCycle, std::max(offset, notBefore), late};
}

}  // namespace device

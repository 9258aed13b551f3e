/*
 * Keeps a steady mapping between rendered frames and the time they are heard. Observe turns each
 * callback into an estimate of origin_, anchors on the first, lets it only move earlier while
 * settling, then judges whole windows. FrameOfSong and HeardTimeOf read the result, so they need
 * one Observe first.
 */
#include "device/heard_clock.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace device {

void HeardClock::Anchor(double origin, double pathLatency, double blockSeconds) {
    origin_ = origin;
    // Never shrinks: 20 ms of path, a 4 ms block and the 4 ms margin give 28 ms, and a later need
    // of 25 leaves it there.
    songLatency_ = std::max(songLatency_, pathLatency + blockSeconds + WAKE_MARGIN_SECONDS);
}

void HeardClock::Observe(double now, double heardAt, int64_t renderedFrames, int frames) {
    // Frame 24000 heard at 10.5 s, at 48000 Hz, puts frame 0 at 10.0.
    const double origin = heardAt - static_cast<double>(renderedFrames) / rate_;
    const double pathLatency = std::max(0.0, heardAt - now);
    const double blockSeconds = frames / rate_;
    static double lastPrint = 0;
    if (getenv("QDEBUG") && now - lastPrint > 1.0) {
        lastPrint = now;
        fprintf(stderr, "hc now %.4f lat %.2f ms origin %.6f anchor %.6f diff %.2f ms frames %d L %.2f\n", now, pathLatency*1e3, origin, origin_, (origin-origin_)*1e3, frames, songLatency_*1e3);
    }
    if (!anchored_) {
        anchored_ = true;
        settledAt_ = now + SETTLE_SECONDS;
        windowStart_ = now;
        windowEarliest_ = origin;
        windowAllOff_ = true;
        windowLatency_ = pathLatency;
        Anchor(origin, pathLatency, blockSeconds);
        return;
    }
    if (now < settledAt_) {
        // A driver filling its buffer renders ahead of the ear: the earliest estimate is the one
        // whose callback came when the buffer was as full as it stays.
        if (origin < origin_) origin_ = origin;
        songLatency_ =
            std::max(songLatency_, pathLatency + blockSeconds + WAKE_MARGIN_SECONDS);
        // Restarted by each settling callback, so the first window judged begins with the last of
        // them.
        windowStart_ = now;
        windowEarliest_ = origin;
        windowAllOff_ = true;
        windowLatency_ = pathLatency;
        return;
    }
    windowEarliest_ = std::min(windowEarliest_, origin);
    windowLatency_ = std::max(windowLatency_, pathLatency);
    // One agreeing estimate is enough to keep the anchor for this window.
    if (std::abs(origin - origin_) <= TOLERANCE_SECONDS) windowAllOff_ = false;
    if (now - windowStart_ < WINDOW_SECONDS) return;
    if (windowAllOff_) {
        Anchor(windowEarliest_, windowLatency_, blockSeconds);
        ++reanchors_;
    }
    windowStart_ = now;
    windowEarliest_ = origin;
    windowAllOff_ = true;
    windowLatency_ = pathLatency;
}

int64_t HeardClock::FrameOfSong(double seconds) const {
    // With origin 10.0 and latency 0.05, second 10.2 is frame 12000 at 48000 Hz, which HeardTimeOf
    // maps back to 10.25.
    return static_cast<int64_t>(std::llround((seconds + songLatency_ - origin_) * rate_));
}

double HeardClock::HeardTimeOf(int64_t frame) const {
    return origin_ + static_cast<double>(frame) / rate_;
}

}  // namespace device

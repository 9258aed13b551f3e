#include "outputs/heard_clock.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace device {
namespace {

constexpr double DAMPING = std::numbers::sqrt2 / 2;

}  // namespace

void HeardClock::Observe(double now, double heardAt, int64_t renderedFrames, int frames) {
    // The audio time now: what has been heard of the frames rendered before this block.
    const double measured = static_cast<double>(renderedFrames) / sampleRate_ - (heardAt - now);
    const double pathLatency = std::max(0.0, heardAt - now);
    const double blockSeconds = frames / sampleRate_;
    if (!started_ || now < settledAt_) {
        Settle(now, measured, pathLatency, blockSeconds);
    } else {
        Follow(now, measured, pathLatency, blockSeconds);
    }
}

void HeardClock::Settle(double now, double measured, double pathLatency, double blockSeconds) {
    if (!started_) {
        started_ = true;
        settledAt_ = now + SETTLE_SECONDS;
        timeline_ = AudioTimeline{measured, now, 1.0, 0.0, false};
    }
    const double predicted = timeline_.AudioTimeAt(now);
    timeline_.phase = std::max(predicted, measured);
    timeline_.at = now;
    songLatency_ = std::max(songLatency_, pathLatency + blockSeconds + WAKE_MARGIN_SECONDS);
    if (now + blockSeconds >= settledAt_) Lock(now);
}

// From here the device runs on the audio's time, going on from the steady clock's.
void HeardClock::Lock(double now) {
    if (timeline_.locked) return;
    timeline_.offset = timeline_.AudioTimeAt(now) - now;
    timeline_.locked = true;
}

void HeardClock::Follow(double now, double measured, double pathLatency, double blockSeconds) {
    Lock(now);
    const double elapsed = std::max(0.0, now - timeline_.at);
    const double predicted = timeline_.AudioTimeAt(now);
    const double error = measured - predicted;
    timeline_.at = now;
    if (std::abs(error) > jumpSeconds_) {
        if (offSince_ < 0) offSince_ = now;
        timeline_.phase = predicted;
        if (now - offSince_ < windowSeconds_) return;
        // The path changed: the audio time moves, the device's time does not.
        timeline_.phase = measured;
        timeline_.offset += error;
        songLatency_ = std::max(songLatency_, pathLatency + blockSeconds + WAKE_MARGIN_SECONDS);
        ++reanchors_;
        offSince_ = -1;
        return;
    }
    offSince_ = -1;
    const double omega = 2 * std::numbers::pi * LOOP_HERTZ;
    timeline_.phase = predicted + std::min(1.0, 2 * DAMPING * omega * elapsed) * error;
    timeline_.rate += omega * omega * elapsed * error;
}

int64_t HeardClock::FrameOfSong(double deviceSeconds) const {
    // Until the loop locks, the device runs on the steady clock.
    const double offset = timeline_.locked ? timeline_.offset : timeline_.phase - timeline_.at;
    const double audio = deviceSeconds + offset + songLatency_;
    return static_cast<int64_t>(std::llround(audio * sampleRate_));
}

double HeardClock::SteadyTimeOf(int64_t frame) const {
    const double audio = static_cast<double>(frame) / sampleRate_;
    return timeline_.at + (audio - timeline_.phase) / timeline_.rate;
}

}  // namespace device

#include "device/queue_schedule.h"

#include <algorithm>
#include <cmath>

namespace device {
namespace {

constexpr int64_t NANOS_PER_SECOND = 1'000'000'000;

int64_t ToNanos(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * 1e9));
}

}  // namespace

// The queue's clock is read as of its timer's last tick, so a reading of (queue now - hand-over
// time) is short of the true offset between the clocks by up to one tick (1-10 ms), and over it
// only by the delay between the hand-over and the read (microseconds, unless the thread was
// preempted there). The largest recent reading is the best estimate: it sinks slowly with time,
// which forgets a late read and follows a queue clock that drifts slow. A reading far from it
// means the clocks moved against each other, and the mapping restarts.
int64_t QueueSchedule::Place(double seconds, double sentSeconds, int64_t queueNowNanos) {
    const int64_t sent = ToNanos(sentSeconds);
    const int64_t observed = queueNowNanos - sent;
    if (!anchored_ || observed > offset_ + settings_.retuneNanos ||
        observed < offset_ - settings_.retuneNanos) {
        offset_ = observed;
        anchored_ = true;
    } else {
        const double elapsed = static_cast<double>(std::max<int64_t>(sent - lastSent_, 0)) / 1e9;
        const auto sink = static_cast<int64_t>(
            std::llround(elapsed * static_cast<double>(settings_.slewNanosPerSecond)));
        offset_ = std::max(offset_ - sink, observed);
    }
    lastSent_ = sent;
    int64_t at = ToNanos(seconds) + offset_ + settings_.latencyNanos;
    at = std::max({at, queueNowNanos, last_, int64_t{0}});
    last_ = at;
    return at;
}

QueueRealTime ToQueueRealTime(int64_t nanos) {
    nanos = std::max<int64_t>(nanos, 0);
    return {static_cast<uint32_t>(nanos / NANOS_PER_SECOND),
            static_cast<uint32_t>(nanos % NANOS_PER_SECOND)};
}

int64_t FromQueueRealTime(uint32_t seconds, uint32_t nanoseconds) {
    return int64_t{seconds} * NANOS_PER_SECOND + nanoseconds;
}

}  // namespace device

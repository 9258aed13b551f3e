/*
 * Turns device times into queue times that never run backwards, each message refining the clock
 * offset used, and converts them to and from the sequencer's form.
 */
#include "outputs/queue_schedule.h"

#include <algorithm>
#include <cmath>

namespace device {
namespace {

constexpr int64_t NANOS_PER_SECOND = 1'000'000'000;

int64_t ToNanos(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * 1e9));
}

}  // namespace

int64_t QueueSchedule::Place(double seconds, double sentSeconds, int64_t queueNowNanos) {
    offset_.Observe(sentSeconds, static_cast<double>(queueNowNanos) / 1e9 - sentSeconds);
    int64_t at = ToNanos(seconds) + ToNanos(offset_.OffsetSeconds()) + latencyNanos_;
    at = std::max({at, queueNowNanos, last_, int64_t{0}});
    last_ = at;
    return at;
}

QueueRealTime ToQueueRealTime(int64_t nanos) {
    // The fields are unsigned, so a negative time becomes 0; 1'500'000'000 gives 1 and
    // 500'000'000.
    nanos = std::max<int64_t>(nanos, 0);
    return {static_cast<uint32_t>(nanos / NANOS_PER_SECOND),
            static_cast<uint32_t>(nanos % NANOS_PER_SECOND)};
}

int64_t FromQueueRealTime(uint32_t seconds, uint32_t nanoseconds) {
    // Widened before multiplying, since 5 s already overflows 32 bits.
    return int64_t{seconds} * NANOS_PER_SECOND + nanoseconds;
}

}  // namespace device

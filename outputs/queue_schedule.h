// Where on a timestamped output queue (the ALSA sequencer's) each message the device sends goes:
// the queue time of its device time plus a constant latency. Only arithmetic, so it is tested
// without a sequencer.
#pragma once

#include <cstdint>

#include "outputs/clock_offset_tracker.h"

namespace device {

class QueueSchedule {
  public:
    struct Settings {
        // Every message goes this much after its device time, so that one handed over a little
        // late (the device's wake-up lateness) still goes at its own time.
        int64_t latencyNanos;
        // The queue's clock is read as of its timer's last tick, so a reading of (queue now -
        // hand-over time) is short of the true offset between the clocks by up to one tick
        // (1-10 ms), and over it only by the delay between the hand-over and the read
        // (microseconds, unless the thread was preempted there): the largest recent reading is
        // the best estimate.
        ClockOffsetTracker::Settings offset;
    };

    explicit QueueSchedule(const Settings& settings)
        : latencyNanos_(settings.latencyNanos), offset_(settings.offset) {}

    // The queue time, in nanoseconds since the queue started, for a message with the device's
    // `seconds` and `sentSeconds` (OutgoingMessage) when the queue's clock reads queueNowNanos.
    // Never before the queue's now (a time already past goes at once) and never before the
    // message ahead of it (same-time messages keep their order on the queue).
    int64_t Place(double seconds, double sentSeconds, int64_t queueNowNanos);

  private:
    int64_t latencyNanos_;
    ClockOffsetTracker offset_;
    int64_t last_ = 0;
};

// What the ALSA output uses. A few milliseconds of latency: more than the device's usual wake-up
// lateness, so messages keep the spacing of their device times; one handed over later than that
// goes at once. The retune step is well beyond a queue timer's tick (10 ms at the slowest). The
// mapping sinks 1 ms a second: it follows a queue clock that runs slower than the device's and
// forgets a reading taken late, far faster than two clocks drift, far slower than the spread of
// single readings.
constexpr QueueSchedule::Settings ALSA_QUEUE_SCHEDULE{
    .latencyNanos = 5'000'000,
    .offset =
        {
            .best = ClockOffsetTracker::Best::Largest,
            .retuneSeconds = 0.05,
            .driftPerSecond = 1e-3,
        },
};

// A queue time in the sequencer's form: whole seconds and the nanoseconds after them.
struct QueueRealTime {
    uint32_t seconds;
    uint32_t nanoseconds;
};
QueueRealTime ToQueueRealTime(int64_t nanos);
int64_t FromQueueRealTime(uint32_t seconds, uint32_t nanoseconds);

}  // namespace device

// Where on a timestamped output queue (the ALSA sequencer's) each message the device sends goes:
// the queue time of its device time plus a constant latency. Only arithmetic, so it is tested
// without a sequencer.
#pragma once

#include <cstdint>

namespace device {

class QueueSchedule {
  public:
    struct Settings {
        // Every message goes this much after its device time, so that one handed over a little
        // late (the device's wake-up lateness) still goes at its own time.
        int64_t latencyNanos;
        // How far the clocks may move against each other at once before the mapping starts
        // again (a clock that jumped, virtual time).
        int64_t retuneNanos;
        // How fast the mapping sinks, in nanoseconds per second of device time: it follows a
        // queue clock that runs slower than the device's and forgets a reading taken late.
        // Far more than two clocks' drift, far less than the spread of single readings.
        int64_t slewNanosPerSecond;
    };

    explicit QueueSchedule(const Settings& settings) : settings_(settings) {}

    // The queue time, in nanoseconds since the queue started, for a message with the device's
    // `seconds` and `sentSeconds` (OutgoingMessage) when the queue's clock reads queueNowNanos.
    // Never before the queue's now (a time already past goes at once) and never before the
    // message ahead of it (same-time messages keep their order on the queue).
    int64_t Place(double seconds, double sentSeconds, int64_t queueNowNanos);

    // Queue time minus device time, as the mapping holds it (for tests and diagnostics).
    int64_t OffsetNanos() const { return offset_; }

  private:
    Settings settings_;
    bool anchored_ = false;
    int64_t offset_ = 0;
    int64_t lastSent_ = 0;
    int64_t last_ = 0;
};

// What the ALSA output uses. A few milliseconds of latency: more than the device's usual wake-up
// lateness, so messages keep the spacing of their device times; one handed over later than that
// goes at once. The retune step is well beyond a queue timer's tick (10 ms at the slowest).
constexpr QueueSchedule::Settings ALSA_QUEUE_SCHEDULE{
    .latencyNanos = 5'000'000,
    .retuneNanos = 50'000'000,
    .slewNanosPerSecond = 1'000'000,
};

// A queue time in the sequencer's form: whole seconds and the nanoseconds after them.
struct QueueRealTime {
    uint32_t seconds;
    uint32_t nanoseconds;
};
QueueRealTime ToQueueRealTime(int64_t nanos);
int64_t FromQueueRealTime(uint32_t seconds, uint32_t nanoseconds);

}  // namespace device

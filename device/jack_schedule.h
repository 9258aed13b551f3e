// Where the JACK output puts each message the device sends: its device time mapped to JACK's
// clock (jack_get_time()'s microseconds), plus a constant latency of one period, at the frame of
// that time within the cycle that holds it. Only arithmetic, so it is tested without a server.
#pragma once

#include <cstdint>

namespace device {

// Device time to JACK's clock. JACK's is the raw monotonic clock, the device's the monotonic clock
// that time synchronisation slews, by microseconds a second at most: the offset between them is
// nearly constant. Each message gives a reading of it (JACK's now in Send minus the hand-over
// time), which is over the true offset by the delay between the device taking its hand-over
// time and Send reading JACK's clock: microseconds, unless the thread was preempted there. The
// smallest recent reading is the best estimate; it rises slowly, which follows the slew, and a
// reading far above it (a device clock that stood still, in virtual time) restarts the mapping.
class JackClockMapping {
  public:
    struct Settings {
        double retuneMicros;         // a reading this far above the mapping restarts it
        double riseMicrosPerSecond;  // per second of hand-over time
    };
    explicit JackClockMapping(const Settings& settings) : settings_(settings) {}

    // A message handed over at the device's `sentSeconds` (OutgoingMessage) reached the output
    // when JACK's clock read jackNowMicros.
    void Observe(double sentSeconds, double jackNowMicros);

    // JACK's clock minus device time, in microseconds.
    double OffsetMicros() const { return offset_; }

  private:
    Settings settings_;
    bool anchored_ = false;
    double offset_ = 0;
    double lastSent_ = 0;
};

// Far beyond any preemption between the hand-over and Send that a message could still be on time
// after (one period at most), far below the jump of a device clock that was stopped or restarted.
// The rise is far slower than the smallest readings come (every message gives one): a late
// reading never lifts the mapping by a frame between two good ones.
constexpr JackClockMapping::Settings JACK_CLOCK_MAPPING{
    .retuneMicros = 100'000,
    .riseMicrosPerSecond = 50,
};

// One JACK cycle, as jack_get_cycle_times() gives it: frames run from `frame` to frame + frames
// while JACK's clock runs from currentMicros to nextMicros (its own estimate of the next wake-up;
// the next cycle starts there).
struct JackCycle {
    uint32_t frame;
    uint32_t frames;
    double currentMicros;
    double nextMicros;
};

struct JackPlacement {
    enum class Where {
        LaterCycle,  // its time lies in a later cycle: leave it in the ring
        ThisCycle,   // at offset
    };
    Where where;
    uint32_t offset;  // within the cycle
    // Off its frame: its time had passed when the cycle began (it goes at the cycle's start), or
    // the message ahead of it goes later (the device sent that one late, with its arrival time).
    bool late;
};

// The cycle's offset of a message whose time (device time mapped, latency added) is atMicros,
// never before notBefore (the offset of the message ahead of it in this cycle). The inverse of
// JACK's own frame-to-time mapping over the same cycle, so a receiver that maps the arrival frame
// with jack_frames_to_time() gets atMicros back, to the rounding of one frame.
JackPlacement PlaceInCycle(double atMicros, const JackCycle& cycle, uint32_t notBefore);

}  // namespace device

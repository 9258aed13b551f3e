// The time base that the event queue and the device share.
//
// The queue stamps what it learns (when an entry has sounded) on a Clock, and the device plays on
// one; a rig that runs the device on a virtual clock hands the same clock to the queue, so the two
// agree in virtual time as they do on the real one. Seconds; only differences count.
#pragma once

namespace platform {

class Clock {
  public:
    virtual ~Clock() = default;
    virtual double Now() const = 0;
};

// std::chrono::steady_clock in seconds; lives for the whole run.
const Clock& SteadyClock();

}  // namespace platform

// The device's clock, a parameter so that tests and rendering run the real code path in virtual
// time. Seconds are on the clock's own scale; only differences count. It is a platform::Clock, so
// a rig hands the same clock to the event queue, which then stamps what has sounded in the
// device's time.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/clock.h"

namespace device {

class DeviceClock : public platform::Clock {
  public:
    // Called with lock held on `wake`'s mutex; returns with it held, when deadline has come or
    // someone notified wake (the caller checks again either way).
    virtual void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           double deadline) = 0;
    // True when time stands still but where a wait jumps to its deadline (or a test moves it on):
    // each answer of a run of timing overflows would come at the instant its request was raised,
    // so the device may take the whole run as one answer.
    virtual bool JumpsToDeadlines() const { return false; }
};

// The steady clock with absolute-deadline waits: no drift from repeated relative sleeps, no busy
// waiting, and an idle wait costs nothing.
class RealClock : public DeviceClock {
  public:
    RealClock();
    double Now() const override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   double deadline) override;

  private:
    std::chrono::steady_clock::time_point origin_;
};

// Time stands still until someone waits for a deadline; then it jumps there at once. Tests may
// also move it on themselves, e.g. to answer a request late.
class VirtualClock : public DeviceClock {
  public:
    double Now() const override { return now_.load(std::memory_order_acquire); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   double deadline) override;
    bool JumpsToDeadlines() const override { return true; }
    void Advance(double seconds);

  private:
    void JumpTo(double seconds);
    std::atomic<double> now_{0.0};
};

}  // namespace device

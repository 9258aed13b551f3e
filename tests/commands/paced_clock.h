// A device clock for tests that need a song to be still playing when they act: virtual time,
// but every wait for a due event costs a millisecond of real time, so a song of N events plays
// for about N milliseconds whatever its tempo, and the at most 50 queued events drain in a
// twentieth of a second.
#pragma once

#include <atomic>
#include <chrono>

#include "device/device_clock.h"

namespace commandstest {

class PacedClock : public device::DeviceClock {
  public:
    double Now() const override { return now_.load(std::memory_order_acquire); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   double deadline) override {
        wake.wait_for(lock, std::chrono::milliseconds(1));
        double now = now_.load(std::memory_order_acquire);
        while (deadline > now && !now_.compare_exchange_weak(now, deadline)) {
        }
    }

  private:
    std::atomic<double> now_{0.0};
};

}  // namespace commandstest

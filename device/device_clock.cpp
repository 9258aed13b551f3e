/*
 * Supplies the device's time in seconds, either measured from the steady clock or held in an
 * atomic that moves only when a wait or Advance pushes it forward.
 */
#include "device/device_clock.h"

namespace device {

RealClock::RealClock() : origin_(std::chrono::steady_clock::now()) {}

double RealClock::Now() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - origin_).count();
}

void RealClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                          double deadline) {
    // Deadlines count from origin_, as Now() does, so adding it back gives the absolute time
    // point.
    const auto at = origin_ + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                  std::chrono::duration<double>(deadline));
    wake.wait_until(lock, at);
}

void VirtualClock::WaitUntil(std::unique_lock<std::mutex>&, std::condition_variable&,
                             double deadline) {
    JumpTo(deadline);
}

void VirtualClock::Advance(double seconds) {
    if (seconds > 0) JumpTo(Now() + seconds);
}

// Time never goes back, also when two threads jump at once.
void VirtualClock::JumpTo(double seconds) {
    double now = now_.load(std::memory_order_acquire);
    // A failed exchange reloads now, so a jump to 5 stops once another thread has reached 7.
    while (seconds > now && !now_.compare_exchange_weak(now, seconds, std::memory_order_acq_rel)) {
    }
}

}  // namespace device

// The device's clock while the synthesizer is its output: the audio's own time (heard_clock.h),
// so that the song the device plays is heard without drift whatever the sound card's clock.
// The audio thread publishes the timeline after each block; the device reads it at any time.
// It never goes back, and follows the steady clock until the audio's time is known.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "device/device_clock.h"
#include "outputs/heard_clock.h"

namespace device {

class AudioClock : public DeviceClock {
  public:
    double Now() const override;
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   double deadline) override;

    // The audio thread: never blocks.
    void Publish(const AudioTimeline& timeline);
    // Any thread.
    AudioTimeline Read() const;

    static double SteadySeconds() {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

  private:
    // A sequence lock: odd while the writer is at it; a reader that saw it change reads again.
    std::atomic<uint32_t> sequence_{0};
    std::atomic<double> phase_{0};
    std::atomic<double> at_{0};
    std::atomic<double> rate_{1};
    std::atomic<double> offset_{0};
    std::atomic<bool> locked_{false};
    mutable std::atomic<double> latest_{0};
};

}  // namespace device

/*
 * Shares one audio timeline between threads without a lock, and tells and waits for device time by
 * it. Publish brackets its stores with two steps of sequence_, and Read retries until it gets a
 * copy no Publish touched. Now and WaitUntil each work from one such copy.
 */
#include "device/audio_clock.h"

namespace device {

void AudioClock::Publish(const AudioTimeline& timeline) {
    // Odd from here until the last increment, which tells readers to retry. This holds for one
    // publisher at a time: two overlapping would make the count even mid-write.
    sequence_.fetch_add(1, std::memory_order_acq_rel);
    phase_.store(timeline.phase, std::memory_order_relaxed);
    at_.store(timeline.at, std::memory_order_relaxed);
    rate_.store(timeline.rate, std::memory_order_relaxed);
    offset_.store(timeline.offset, std::memory_order_relaxed);
    locked_.store(timeline.locked, std::memory_order_relaxed);
    sequence_.fetch_add(1, std::memory_order_release);
}

AudioTimeline AudioClock::Read() const {
    for (;;) {
        const uint32_t before = sequence_.load(std::memory_order_acquire);
        if ((before & 1U) != 0) continue;
        AudioTimeline timeline{phase_.load(std::memory_order_relaxed),
                               at_.load(std::memory_order_relaxed),
                               rate_.load(std::memory_order_relaxed),
                               offset_.load(std::memory_order_relaxed),
                               locked_.load(std::memory_order_relaxed)};
        std::atomic_thread_fence(std::memory_order_acquire);
        if (sequence_.load(std::memory_order_relaxed) == before) return timeline;
    }
}

double AudioClock::Now() const {
    const double now = Read().DeviceTimeAt(SteadySeconds());
    // The loop's small corrections must not take the device's time back.
    double latest = latest_.load(std::memory_order_relaxed);
    // A failed exchange reloads latest, so the loop ends once another thread has stored a time as
    // late. With 5.003 stored, a reading of 5.001 returns 5.003.
    while (now > latest && !latest_.compare_exchange_weak(latest, now, std::memory_order_relaxed)) {
    }
    return std::max(now, latest);
}

void AudioClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           double deadline) {
    const AudioTimeline timeline = Read();
    // Solves the timeline for steady time: at 100, phase 10, offset 2 and rate 0.5, deadline 9
    // falls at 100 + 1 / 0.5 = 102. Unlocked, the deadline already counts as steady seconds.
    const double steady = timeline.locked
                              ? timeline.at + (deadline + timeline.offset - timeline.phase) / timeline.rate
                              : deadline;
    const auto due = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(steady)));
    wake.wait_until(lock, due);
}

}  // namespace device

#include "outputs/audio_clock.h"

namespace device {

// Sequentially consistent throughout: a reader that sees the same even count before and after
// its loads saw none of a publication's stores but all of the one before.
void AudioClock::Publish(const AudioTimeline& timeline) {
    sequence_.fetch_add(1);
    phase_.store(timeline.phase);
    at_.store(timeline.at);
    rate_.store(timeline.rate);
    offset_.store(timeline.offset);
    locked_.store(timeline.locked);
    sequence_.fetch_add(1);
}

AudioTimeline AudioClock::Read() const {
    for (;;) {
        const uint32_t before = sequence_.load();
        if ((before & 1U) != 0) continue;
        AudioTimeline timeline{phase_.load(), at_.load(), rate_.load(), offset_.load(),
                               locked_.load()};
        if (sequence_.load() == before) return timeline;
    }
}

double AudioClock::Now() const {
    const double now = Read().DeviceTimeAt(SteadySeconds());
    // The loop's small corrections must not take the device's time back.
    double latest = latest_.load(std::memory_order_relaxed);
    while (now > latest && !latest_.compare_exchange_weak(latest, now, std::memory_order_relaxed)) {
    }
    return std::max(now, latest);
}

void AudioClock::WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                           double deadline) {
    const AudioTimeline timeline = Read();
    const double steady =
        timeline.locked
            ? timeline.at + (deadline + timeline.offset - timeline.phase) / timeline.rate
            : deadline;
    const auto due = std::chrono::steady_clock::time_point(
        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(steady)));
    wake.wait_until(lock, due);
}

}  // namespace device

// StopSong and what goes with it, on the producers' side. The output thread's part (dropping the
// held event, the silence) is in output_thread.cpp.
#include <mutex>

#include "mpu/mpu_device.h"
#include "mpu/queue_consumer.h"

namespace mpu {

void StopSong(EventQueue& queue) {
    // The flag comes first: every producer that looks after this refuses, and the posts below
    // release the ones that already wait (each tests the flag again after resetting what it
    // waits on).
    queue.songStopped.store(true, std::memory_order_seq_cst);
    queue.stopsRequested.fetch_add(1, std::memory_order_seq_cst);
    queue.Drained.Post();
    queue.SpaceAvailable.Post();
    DiscardSongEntries(queue);
    queue.EntriesAvailable.Post();
    if (queue.consumerWaitsForDevice.load(std::memory_order_seq_cst)) {
        std::lock_guard<std::mutex> lock(queue.wakeMutex);
        if (queue.wakeDevice != nullptr) MPUWake(queue.wakeDevice);
    }
}

void AcceptSongEntries(EventQueue& queue) {
    queue.songStopped.store(false, std::memory_order_seq_cst);
}

void WaitStopSettled(EventQueue& queue) {
    const uint64_t target = queue.stopsRequested.load(std::memory_order_seq_cst);
    std::unique_lock<std::mutex> lock(queue.stopMutex);
    queue.stopSettled.wait(lock, [&] {
        return queue.stopsSettled.load(std::memory_order_seq_cst) >= target ||
               queue.closing.load(std::memory_order_seq_cst) ||
               queue.consumerThread.load(std::memory_order_acquire) == nullptr;
    });
}

}  // namespace mpu

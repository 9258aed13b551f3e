#include "mpu/song_stop.h"

#include <mutex>

#include "mpu/event_queue.h"
#include "mpu/queue_consumer.h"

namespace mpu {
namespace {

// With both locks held, before the reset.
bool PendingDrainMarker(const EventQueue& queue) {
    const int32_t read = queue.readIndex.load(std::memory_order_acquire);
    const int32_t pending = PendingCount(queue);
    for (int32_t i = 0; i < pending; ++i) {
        const uint8_t kind = queue.entries[(read + i) % QueueCapacity].kind;
        if (kind == ENTRY_DRAIN || kind == ENTRY_SOUNDED) return true;
    }
    return false;
}

// With both locks held.
bool ResetRing(EventQueue& queue) {
    const bool discardedDrain = PendingDrainMarker(queue);
    queue.EntriesAvailable.Reset();
    queue.SpaceAvailable.Reset();
    queue.writeIndex = 0;
    queue.readIndex.store(0, std::memory_order_seq_cst);
    queue.entryCount.store(0, std::memory_order_seq_cst);
    queue.sysexWrite = 0;
    queue.sysexRead.store(0, std::memory_order_release);
    queue.flushGeneration.fetch_add(1, std::memory_order_acq_rel);
    return discardedDrain;
}

// The reset above threw away the posts of EntriesAvailable, which also stand for lane messages
// and stops; the output thread must not sleep through those.
void RepostOtherWork(EventQueue& queue) {
    if (ImmediatePending(queue.lane) || queue.stopsRequested.load(std::memory_order_seq_cst) !=
                                            queue.stopsSettled.load(std::memory_order_seq_cst))
        queue.EntriesAvailable.Post();
}

// Empties the song ring with QueueMutex and consumerGuard held, never waiting for the device.
// A drain marker among the discarded entries will never be reached: its waiter is released. The
// marker may well have been queued after the stop, by the next run once it accepted entries
// again, so the stop's own post of Drained (thrown away by that run's reset) does not cover it.
void DiscardSongEntries(EventQueue& queue) {
    bool discardedDrain = false;
    {
        std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        discardedDrain = ResetRing(queue);
    }
    RepostOtherWork(queue);
    if (discardedDrain) queue.Drained.Post();
}

}  // namespace

void StopSong(EventQueue& queue) {
    // The flag comes first: every producer that looks after this refuses, and the posts below
    // release the ones that already wait (each tests the flag again after resetting what it
    // waits on). No lock is taken here: a producer may hold QueueMutex until it has seen the
    // flag, and the caller is the main thread. The output thread empties the ring when it
    // carries the stop out, and sends nothing of it meanwhile.
    queue.songStopped.store(true, std::memory_order_seq_cst);
    queue.Drained.Post();
    queue.SpaceAvailable.Post();
    if (queue.consumerThread.load(std::memory_order_acquire) == nullptr) {
        DiscardSongEntries(queue);  // no output thread to do it
        return;
    }
    queue.stopsRequested.fetch_add(1, std::memory_order_seq_cst);
    queue.EntriesAvailable.Post();
    if (queue.consumerWaitsForDevice.load(std::memory_order_seq_cst)) WakeConsumer(queue);
}

void DiscardStoppedSong(EventQueue& queue) {
    DiscardSongEntries(queue);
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

#include "mpu/queue_consumer.h"

#include <mutex>

namespace mpu {
namespace {

int32_t PendingCount(const EventQueue& queue) {
    return queue.entryCount.load(std::memory_order_acquire);
}

// With both locks held, before the reset.
bool PendingDrainMarker(const EventQueue& queue) {
    const int32_t read = queue.readIndex.load(std::memory_order_acquire);
    const int32_t pending = PendingCount(queue);
    for (int32_t i = 0; i < pending; ++i) {
        if (queue.entries[(read + i) % QueueCapacity].kind == ENTRY_DRAIN) return true;
    }
    return false;
}

}  // namespace

bool WaitForBatch(EventQueue& queue, ConsumerBatch& batch) {
    if (!queue.EntriesAvailable.Wait()) return false;
    // Taken together under the guard, so a flush cannot fall between the count and the
    // generation it belongs to.
    std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
    batch.remaining = queue.EntriesAvailable.Reset();
    batch.generation = queue.flushGeneration.load(std::memory_order_acquire);
    return true;
}

void ReleaseConsumedEntry(EventQueue& queue, const QueueEntry& entry) {
    if (entry.kind == ENTRY_SYSTEM_EXCLUSIVE) {
        queue.sysexRead.store(queue.sysexRead.load(std::memory_order_relaxed) + entry.sysexReserved,
                              std::memory_order_release);
    }
    // The slot is free once readIndex has moved past it; only then may a producer count it as
    // room. The full flag is cleared last and only tells; producers go by entryCount.
    queue.readIndex.store((queue.readIndex.load(std::memory_order_relaxed) + 1) % QueueCapacity,
                          std::memory_order_seq_cst);
    queue.entryCount.fetch_sub(1, std::memory_order_acq_rel);
    queue.full.store(0, std::memory_order_seq_cst);
}

void FlushQueue(EventQueue& queue) {
    bool discardedDrain = false;
    {
        std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        // The output thread is now outside any send, so lowering it is free of inversion; the
        // guard, not the priority, is what keeps it away from the indices.
        platform::Thread* consumer = queue.consumerThread.load(std::memory_order_acquire);
        const bool lowered = consumer && consumer->SetPriority(platform::ThreadPriority::Idle);
        discardedDrain = PendingDrainMarker(queue);
        queue.EntriesAvailable.Reset();
        queue.SpaceAvailable.Reset();
        queue.writeIndex = 0;
        queue.readIndex.store(0, std::memory_order_seq_cst);
        queue.full.store(0, std::memory_order_seq_cst);
        queue.entryCount.store(0, std::memory_order_release);
        queue.sysexWrite = 0;
        queue.sysexRead.store(0, std::memory_order_release);
        queue.flushGeneration.fetch_add(1, std::memory_order_acq_rel);
        ClearSounding(queue.soundingKeys);
        if (lowered) consumer->SetPriority(platform::ThreadPriority::TimeCritical);
    }
    // The marker will never be reached, so its waiter must not wait for it.
    if (discardedDrain) queue.Drained.Post();
}

}  // namespace mpu

#include "mpu/queue_consumer.h"

#include <cstring>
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

// With both locks held.
bool ResetRing(EventQueue& queue) {
    const bool discardedDrain = PendingDrainMarker(queue);
    queue.EntriesAvailable.Reset();
    queue.SpaceAvailable.Reset();
    queue.writeIndex = 0;
    queue.readIndex.store(0, std::memory_order_seq_cst);
    queue.full.store(0, std::memory_order_seq_cst);
    queue.entryCount.store(0, std::memory_order_seq_cst);
    queue.sysexWrite = 0;
    queue.sysexRead.store(0, std::memory_order_release);
    queue.flushGeneration.fetch_add(1, std::memory_order_acq_rel);
    return discardedDrain;
}

// The reset above threw away the posts of EntriesAvailable, which also stand for lane messages
// and stops; the output thread must not sleep through those.
void RepostOtherWork(EventQueue& queue) {
    if (ImmediatePending(queue.lane) ||
        queue.stopsRequested.load(std::memory_order_seq_cst) !=
            queue.stopsSettled.load(std::memory_order_seq_cst))
        queue.EntriesAvailable.Post();
}

}  // namespace

bool PeekEntry(EventQueue& queue, QueueEntry& entry, uint64_t& generation) {
    std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
    if (PendingCount(queue) == 0) return false;
    entry = EntryToConsume(queue);
    generation = queue.flushGeneration.load(std::memory_order_acquire);
    return true;
}

bool TakeEntry(EventQueue& queue, uint64_t generation, uint64_t stopsHandled, QueueEntry& entry,
               uint8_t* sysexCopy) {
    std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
    if (queue.flushGeneration.load(std::memory_order_acquire) != generation) return false;
    if (queue.stopsRequested.load(std::memory_order_seq_cst) != stopsHandled) return false;
    if (PendingCount(queue) == 0) return false;
    entry = EntryToConsume(queue);
    if (entry.kind == ENTRY_SYSTEM_EXCLUSIVE) {
        const size_t length =
            entry.count < 0 ? 0 : std::min<size_t>(static_cast<size_t>(entry.count), SysexMaxLength);
        std::memcpy(sysexCopy, SysexBytesOf(queue, entry), length);
    }
    ReleaseConsumedEntry(queue, entry);
    queue.sendInFlight.store(true, std::memory_order_seq_cst);
    return true;
}

void FinishSend(EventQueue& queue) {
    queue.sendInFlight.store(false, std::memory_order_seq_cst);
    queue.sendInFlight.notify_all();
    queue.SpaceAvailable.Post();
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

bool DiscardSongEntries(EventQueue& queue) {
    bool discardedDrain = false;
    {
        std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        discardedDrain = ResetRing(queue);
    }
    RepostOtherWork(queue);
    return discardedDrain;
}

void FlushQueue(EventQueue& queue) {
    bool discardedDrain = false;
    {
        std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        // The output thread is now outside the ring, so lowering it is free of inversion; the
        // guard, not the priority, is what keeps it away from the indices.
        platform::Thread* consumer = queue.consumerThread.load(std::memory_order_acquire);
        const bool lowered = consumer && consumer->SetPriority(platform::ThreadPriority::Idle);
        discardedDrain = ResetRing(queue);
        ClearSounding(queue.soundingKeys);
        if (lowered) consumer->SetPriority(platform::ThreadPriority::TimeCritical);
    }
    RepostOtherWork(queue);
    // An entry taken before the reset may still be on its way to the device; it must have arrived
    // before the flush returns.
    while (queue.sendInFlight.load(std::memory_order_seq_cst)) queue.sendInFlight.wait(true);
    // The marker will never be reached, so its waiter must not wait for it.
    if (discardedDrain) queue.Drained.Post();
}

}  // namespace mpu

/*
 * Hands the song ring's entries to the output thread in two steps, a peek and a later take, each
 * under consumerGuard. The generation and stop count carried from one to the other prove that the
 * peeked entry is still valid. A take copies before it frees, so producers can reuse the space at
 * once.
 */
#include "mpu/queue_consumer.h"

#include <cstring>
#include <mutex>

namespace mpu {

bool PeekEntry(EventQueue& queue, QueueEntry& entry, uint64_t& generation) {
    std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
    if (PendingCount(queue) == 0) return false;
    entry = EntryToConsume(queue);
    generation = queue.flushGeneration.load(std::memory_order_acquire);
    return true;
}

namespace {

// With consumerGuard held: the peeked entry is still the next one to go.
bool StillNext(const EventQueue& queue, uint64_t generation, uint64_t stopsHandled) {
    // Taking an entry leaves the generation unchanged, so this relies on there being a single
    // consumer. The stop count catches a StopSong whose discard has not yet bumped the generation.
    return queue.flushGeneration.load(std::memory_order_acquire) == generation &&
           queue.stopsRequested.load(std::memory_order_seq_cst) == stopsHandled &&
           PendingCount(queue) != 0;
}

}  // namespace

bool TakeOverflow(EventQueue& queue, uint64_t generation, uint64_t stopsHandled,
                  QueueEntry& entry) {
    {
        std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
        if (!StillNext(queue, generation, stopsHandled)) return false;
        // Producers never write the slot at readIndex while it holds an entry.
        QueueEntry& run = queue.entries[queue.readIndex.load(std::memory_order_acquire)];
        // A run of 3 gives one here and leaves 2, then another and leaves 1; the third call falls
        // through to TakeEntry.
        if (OverflowsOf(run) > 1) {
            --run.overflows;
            entry = run;
            entry.overflows = 1;
            return true;
        }
    }
    // The guard is free again here, so TakeEntry repeats the check. The null buffer is fine only
    // for entries that aren't system-exclusive.
    return TakeEntry(queue, generation, stopsHandled, entry, nullptr);
}

bool TakeEntry(EventQueue& queue, uint64_t generation, uint64_t stopsHandled, QueueEntry& entry,
               uint8_t* sysexCopy) {
    std::lock_guard<platform::MutexSemaphore> guard(queue.consumerGuard);
    if (!StillNext(queue, generation, stopsHandled)) return false;
    entry = EntryToConsume(queue);
    if (entry.kind == ENTRY_SYSTEM_EXCLUSIVE) {
        const size_t length =
            entry.count < 0 ? 0
                            : std::min<size_t>(static_cast<size_t>(entry.count), SysexMaxLength);
        std::memcpy(sysexCopy, SysexBytesOf(queue, entry), length);
    }
    // Must follow the copy: moving sysexRead lets producers overwrite those pool bytes.
    ReleaseConsumedEntry(queue, entry);
    return true;
}

void FinishSend(EventQueue& queue) {
    queue.SpaceAvailable.Post();
}

void ReleaseConsumedEntry(EventQueue& queue, const QueueEntry& entry) {
    if (entry.kind == ENTRY_SYSTEM_EXCLUSIVE) {
        queue.sysexRead.store(queue.sysexRead.load(std::memory_order_relaxed) + entry.sysexReserved,
                              std::memory_order_release);
    }
    // The slot is free once readIndex has moved past it; only then may a producer count it as
    // room.
    queue.readIndex.store((queue.readIndex.load(std::memory_order_relaxed) + 1) % QueueCapacity,
                          std::memory_order_seq_cst);
    queue.entryCount.fetch_sub(1, std::memory_order_acq_rel);
}

}  // namespace mpu

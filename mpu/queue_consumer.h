// The consumer side of the EventQueue, for the output thread alone.
//
// The output thread holds consumerGuard from the moment it checks that its batch is still
// current until the entry has gone to the device and been released, and FlushQueue takes the
// same guard to reset the ring. So an entry from before a flush is either sent before the flush
// returns or not at all. The guard is never held while the thread waits for entries or for the
// device's request, so a flush never waits for the device.
#pragma once

#include <cstdint>

#include "mpu/event_queue.h"

namespace mpu {

struct ConsumerBatch {
    uint32_t remaining = 0;   // entries posted for this batch and not yet consumed
    uint64_t generation = 0;  // the flush generation the batch belongs to
};

// Waits for entries and takes the count posted since the last batch. False when the queue's
// semaphore has been cancelled (the output is closing).
bool WaitForBatch(EventQueue& queue, ConsumerBatch& batch);

// The calls below need consumerGuard held.
inline bool BatchIsCurrent(const EventQueue& queue, const ConsumerBatch& batch) {
    return queue.flushGeneration.load(std::memory_order_acquire) == batch.generation;
}
inline const QueueEntry& EntryToConsume(const EventQueue& queue) {
    return queue.entries[queue.readIndex.load(std::memory_order_acquire)];
}
inline const uint8_t* SysexBytesOf(const EventQueue& queue, const QueueEntry& entry) {
    return queue.sysexPool + entry.sysexOffset;
}
// Frees the entry's slot (and its pool bytes). Post SpaceAvailable after releasing the guard.
void ReleaseConsumedEntry(EventQueue& queue, const QueueEntry& entry);

}  // namespace mpu

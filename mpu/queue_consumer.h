// The consumer side of the EventQueue's song ring, for the output thread alone (and the discards of
// song_stop.cpp, which hold both locks).
//
// The output thread looks at the next entry under consumerGuard (PeekEntry), waits for the
// device's request without it, then takes the entry under the guard again (TakeEntry): only if
// no discard came meanwhile (the flush generation is unchanged) and no stop is waiting to be
// carried out. Taking copies the entry (and a system-exclusive message's bytes) out of the ring
// and frees its slot, so the entry goes to the device with no lock held, and a discard never
// waits for the device: a stop's output thread drops what the device holds once it carries the
// stop out.
#pragma once

#include <cstdint>

#include "mpu/event_queue.h"

namespace mpu {

// False when the ring is empty; else a copy of the next entry and the generation it belongs to.
bool PeekEntry(EventQueue& queue, QueueEntry& entry, uint64_t& generation);
// False, leaving the entry, when a discard came since the peek or a stop has not been carried
// out yet (stopsHandled is the output thread's count of stops carried out). Else copies the entry
// (a system-exclusive message's bytes into sysexCopy, SysexMaxLength bytes) and frees its slot:
// call FinishSend after handing it to the device.
bool TakeEntry(EventQueue& queue, uint64_t generation, uint64_t stopsHandled, QueueEntry& entry,
               uint8_t* sysexCopy);
// The next entry is a run of timing overflows: takes one of them, as TakeEntry takes an entry,
// and leaves the rest of the run in its slot at the head of the ring (the last one frees the
// slot), so that a discard drops what is left of it as it drops any entry.
bool TakeOverflow(EventQueue& queue, uint64_t generation, uint64_t stopsHandled, QueueEntry& entry);
void FinishSend(EventQueue& queue);

// The calls below need consumerGuard held (and are what tests use to consume without a thread).
inline int32_t PendingCount(const EventQueue& queue) {
    return queue.entryCount.load(std::memory_order_acquire);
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

/*
 * Passes short channel messages and whole system-exclusive messages from several producers to one
 * consumer through a ring of slots, with a byte pool beside it for the long ones. A push fills its
 * slot, and any pool bytes, before it moves the write count on. Taking a message frees its slot at
 * once, but its pool bytes stay reserved until they are freed separately, after use.
 */
#include "mpu/immediate_lane.h"

#include <cstring>
#include <mutex>

namespace mpu {

bool PushImmediate(ImmediateLane& lane, const ImmediateMessage& message) {
    std::lock_guard<platform::MutexSemaphore> lock(lane.producerMutex);
    const uint32_t written = lane.written.load(std::memory_order_relaxed);
    // Unsigned subtraction stays right when the counts wrap past 32 bits: written 70 and taken 6
    // give 64, a full ring.
    if (written - lane.taken.load(std::memory_order_acquire) >= ImmediateLaneCapacity) {
        lane.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    lane.messages[written % ImmediateLaneCapacity] = message;
    lane.written.store(written + 1, std::memory_order_seq_cst);
    return true;
}

bool PushImmediateSystemExclusive(ImmediateLane& lane, const uint8_t* message, size_t length) {
    // The length test comes first, so that length - 1 cannot wrap below zero.
    if (message == nullptr || length < 2 || message[0] != 0xF0 || message[length - 1] != 0xF7 ||
        length > ImmediateSysexPoolSize)
        return false;
    std::lock_guard<platform::MutexSemaphore> lock(lane.producerMutex);
    const uint32_t written = lane.written.load(std::memory_order_relaxed);
    const size_t used = lane.sysexWritten - lane.sysexFreed.load(std::memory_order_acquire);
    // The message lies in one piece: one that would wrap round the pool's end starts at its
    // beginning, and the bytes skipped are freed with it.
    const size_t start = lane.sysexWritten % ImmediateSysexPoolSize;
    const size_t skipped =
        start + length > ImmediateSysexPoolSize ? ImmediateSysexPoolSize - start : 0;
    if (written - lane.taken.load(std::memory_order_acquire) >= ImmediateLaneCapacity ||
        used + skipped + length > ImmediateSysexPoolSize) {
        lane.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    ImmediateMessage slot;
    // With start 16000 and length 500, 384 bytes are skipped, the message goes to 0 and 884 are
    // reserved.
    slot.sysexStart = static_cast<uint32_t>(skipped != 0 ? 0 : start);
    slot.sysexLength = static_cast<uint32_t>(length);
    slot.sysexReserved = static_cast<uint32_t>(skipped + length);
    std::memcpy(lane.sysexPool + slot.sysexStart, message, length);
    lane.sysexWritten += slot.sysexReserved;
    lane.messages[written % ImmediateLaneCapacity] = slot;
    lane.written.store(written + 1, std::memory_order_seq_cst);
    return true;
}

void FreeImmediateSystemExclusive(ImmediateLane& lane, const ImmediateMessage& message) {
    // Only a total moves on, so messages must be freed in the order taken.
    lane.sysexFreed.fetch_add(message.sysexReserved, std::memory_order_release);
}

bool TakeImmediate(ImmediateLane& lane, ImmediateMessage& message) {
    const uint32_t taken = lane.taken.load(std::memory_order_relaxed);
    if (lane.written.load(std::memory_order_acquire) == taken) return false;
    message = lane.messages[taken % ImmediateLaneCapacity];
    // Stored after the copy, since a producer may refill the slot from here on.
    lane.taken.store(taken + 1, std::memory_order_seq_cst);
    return true;
}

}  // namespace mpu

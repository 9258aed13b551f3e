/*
 * Passes short messages from many producers to one consumer through a ring. A push fills its slot
 * before raising written, and a take copies the slot out before raising taken.
 */
#include "mpu/immediate_lane.h"

#include <mutex>

namespace mpu {

bool PushImmediate(ImmediateLane& lane, const ImmediateMessage& message) {
    std::lock_guard<platform::MutexSemaphore> lock(lane.producerMutex);
    const uint32_t written = lane.written.load(std::memory_order_relaxed);
    // Unsigned subtraction survives wrap-around: written 2 minus taken 0xFFFFFFC2 is 64, so the
    // ring is full.
    if (written - lane.taken.load(std::memory_order_acquire) >= ImmediateLaneCapacity) {
        lane.dropped.fetch_add(1, std::memory_order_relaxed);
        return false;
    }
    lane.messages[written % ImmediateLaneCapacity] = message;
    lane.written.store(written + 1, std::memory_order_seq_cst);
    return true;
}

bool TakeImmediate(ImmediateLane& lane, ImmediateMessage& message) {
    const uint32_t taken = lane.taken.load(std::memory_order_relaxed);
    if (lane.written.load(std::memory_order_acquire) == taken) return false;
    message = lane.messages[taken % ImmediateLaneCapacity];
    lane.taken.store(taken + 1, std::memory_order_seq_cst);
    return true;
}

}  // namespace mpu

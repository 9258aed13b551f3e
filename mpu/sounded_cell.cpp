/*
 * Writes and reads a position of three fields as one consistent record, using the version as both
 * writer lock and change detector. Starting from version 4, a writer moves it to 5, stores the
 * fields and leaves 6; a reader that began at 4 sees the difference and starts again.
 */
#include "mpu/sounded_cell.h"

#include <thread>

#include "mpu/event_queue.h"

namespace mpu {

void StoreSounded(SoundedCell& cell, const SoundedPosition& position) {
    uint64_t version = cell.version.load(std::memory_order_relaxed);
    for (;;) {
        if ((version & 1) != 0) {
            std::this_thread::yield();
            version = cell.version.load(std::memory_order_relaxed);
            continue;
        }
        // A failed exchange reloads version, so the next pass tests the fresh value for oddness.
        if (cell.version.compare_exchange_weak(version, version + 1, std::memory_order_acq_rel))
            break;
    }
    cell.sequence.store(position.sequence, std::memory_order_release);
    cell.songMicros.store(position.songMicros, std::memory_order_release);
    cell.soundedAt.store(position.soundedAt, std::memory_order_release);
    cell.version.store(version + 2, std::memory_order_release);
}

SoundedPosition LoadSounded(const SoundedCell& cell) {
    for (;;) {
        const uint64_t before = cell.version.load(std::memory_order_acquire);
        if ((before & 1) != 0) {
            std::this_thread::yield();
            continue;
        }
        SoundedPosition position;
        position.sequence = cell.sequence.load(std::memory_order_acquire);
        position.songMicros = cell.songMicros.load(std::memory_order_acquire);
        position.soundedAt = cell.soundedAt.load(std::memory_order_acquire);
        // A field load that saw a newer value also makes that writer's odd version visible here,
        // thanks to the release stores and acquire loads.
        if (cell.version.load(std::memory_order_acquire) == before) return position;
    }
}

}  // namespace mpu

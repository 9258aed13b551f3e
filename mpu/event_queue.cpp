#include "mpu/event_queue.h"

#include <cstring>
#include <mutex>
#include <thread>

#include "midi/midi_bytes.h"
#include "mpu/mpu_device.h"
#include "protocol/mpu401_protocol.h"

namespace mpu {
namespace {

// Every entry of the ring is refused while a stop is in force: the output thread, which empties
// the ring for the stop, must never wait for a producer that waits for room.
bool StopInForce(const EventQueue& queue) {
    return queue.songStopped.load(std::memory_order_seq_cst);
}

// Where a message of length bytes would start in the pool and how many pool bytes it would
// take, counting the unused end skipped so that it lies in one piece.
struct PoolPlace {
    size_t start;
    size_t reserved;
};

PoolPlace PlaceInPool(const EventQueue& queue, size_t length) {
    const size_t position = queue.sysexWrite % SysexPoolSize;
    const size_t skipped = position + length > SysexPoolSize ? SysexPoolSize - position : 0;
    return {skipped ? 0 : position, skipped + length};
}

bool PoolHasRoom(const EventQueue& queue, size_t length) {
    if (length == 0) return true;
    const size_t used = queue.sysexWrite - queue.sysexRead.load(std::memory_order_acquire);
    // An empty pool takes any message that fits the pool: nothing pending can be overwritten.
    if (used == 0) return true;
    const size_t available = used >= SysexPoolSize ? 0 : SysexPoolSize - used;
    return PlaceInPool(queue, length).reserved <= available;
}

// With QueueMutex held: waits until a slot (and, for a message, pool room) is free. The recheck
// after the reset catches a slot freed (or a stop that came) between the first test and the
// reset, whose post the reset has thrown away. False when the queue is closing or the song stopped.
bool WaitForRoom(EventQueue& queue, size_t sysexLength) {
    for (;;) {
        auto refused = [&] {
            return queue.closing.load(std::memory_order_acquire) || StopInForce(queue);
        };
        auto hasRoom = [&] {
            return queue.entryCount.load(std::memory_order_acquire) < QueueCapacity &&
                   PoolHasRoom(queue, sysexLength);
        };
        if (refused()) return false;
        if (hasRoom()) return true;
        queue.SpaceAvailable.Reset();
        if (refused()) return false;
        if (hasRoom()) continue;
        if (!queue.SpaceAvailable.Wait()) return false;
    }
}

// The output thread waits in the device read only to learn that the last answered entry has
// played; a new entry is work it should see at once.
void WakeConsumerIf(EventQueue& queue, const std::atomic<bool>& waits) {
    if (waits.load(std::memory_order_seq_cst)) WakeConsumer(queue);
}

bool IsMarker(uint8_t kind) {
    return kind == ENTRY_DRAIN || kind == ENTRY_SOUNDED;
}

// Fills the slot at writeIndex and publishes it. A marker sets only the kind. message is copied
// into the pool for a system-exclusive entry.
bool Publish(EventQueue& queue, const QueueEntry& entry, const uint8_t* message = nullptr,
             size_t length = 0) {
    {
        std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
        if (!WaitForRoom(queue, length)) return false;
        QueueEntry& slot = queue.entries[queue.writeIndex];
        if (IsMarker(entry.kind)) {
            slot.kind = entry.kind;
            slot.tag = SongTag{};
        } else {
            slot = entry;
        }
        if (entry.kind == ENTRY_SYSTEM_EXCLUSIVE) {
            const PoolPlace place = PlaceInPool(queue, length);
            std::memcpy(queue.sysexPool + place.start, message, length);
            slot.sysexOffset = static_cast<uint32_t>(place.start);
            slot.sysexReserved = static_cast<uint32_t>(place.reserved);
            queue.sysexWrite += place.reserved;
        }
        queue.writeIndex = (queue.writeIndex + 1) % QueueCapacity;
        queue.entryCount.fetch_add(1, std::memory_order_seq_cst);
        queue.EntriesAvailable.Post();
    }
    WakeConsumerIf(queue, queue.awaitingSounded);
    return true;
}

QueueEntry DataEntry(uint8_t timing, uint8_t status, uint8_t data1) {
    QueueEntry entry{};
    entry.kind = ENTRY_DATA;
    entry.count = 3;
    entry.bytes[0] = timing;
    entry.bytes[1] = status;
    entry.bytes[2] = data1;
    return entry;
}

QueueEntry DataEntry(uint8_t timing, uint8_t status, uint8_t data1, uint8_t data2) {
    QueueEntry entry = DataEntry(timing, status, data1);
    entry.count = 4;
    entry.bytes[3] = data2;
    return entry;
}

QueueEntry Tagged(QueueEntry entry, SongTag tag) {
    entry.tag = tag;
    return entry;
}

// Queues one timing-overflow entry for the full 240-clock periods of the wait and leaves in
// remainder what is left for the event's own timing byte (0..239). False when a stop or the output
// closing refused the overflows: the event is then not to be queued either.
bool QueueOverflows(EventQueue& queue, uint32_t timing, uint8_t& remainder) {
    remainder = static_cast<uint8_t>(timing % MPU_OVERFLOW_CLOCKS);
    const uint32_t overflows = timing / MPU_OVERFLOW_CLOCKS;
    if (overflows == 0) return true;
    QueueEntry run{};
    run.kind = ENTRY_DATA;
    run.count = 1;
    run.bytes[0] = MPU_TIMING_OVERFLOW;
    run.overflows = overflows;
    return Publish(queue, run);
}

void QueueImmediate(EventQueue& queue, const ImmediateMessage& message) {
    if (message.count == 0 || queue.closing.load(std::memory_order_acquire)) return;
    if (!PushImmediate(queue.lane, message)) return;
    queue.EntriesAvailable.Post();
    WakeConsumerIf(queue, queue.consumerWaitsForDevice);
}

}  // namespace

void QueueNote(EventQueue& queue, uint32_t timing, int channel, int note, int velocity, int on,
               SongTag tag) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue, Tagged(DataEntry(remainder, midi::StatusOf(midi::KIND_NOTE_ON, channel),
                                    Low8(note), on ? Low8(velocity) : 0),
                          tag));
}

void QueueProgramChange(EventQueue& queue, uint32_t timing, int channel, int program, SongTag tag) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue, Tagged(DataEntry(remainder, midi::StatusOf(midi::KIND_PROGRAM_CHANGE, channel),
                                    Low8(program)),
                          tag));
}

void QueueChannelMessage(EventQueue& queue, uint32_t timing, int channel, int status, int data1,
                         int data2, SongTag tag) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue, Tagged(DataEntry(remainder, midi::StatusOf(Low8(status), channel), Low8(data1),
                                    Low8(data2)),
                          tag));
}

void QueueChannelMessageShort(EventQueue& queue, uint32_t timing, int channel, int status,
                              int data1, SongTag tag) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue,
            Tagged(DataEntry(remainder, midi::StatusOf(Low8(status), channel), Low8(data1)), tag));
}

void QueueSongRelease(EventQueue& queue, int channel, int status, int data1, int data2,
                      SongTag tag) {
    QueueEntry entry =
        DataEntry(0, midi::StatusOf(Low8(status), channel), Low8(data1), Low8(data2));
    entry.songRelease = true;
    Publish(queue, Tagged(entry, tag));
}

void QueueCommand(EventQueue& queue, int command, SongTag tag) {
    QueueEntry entry{};
    entry.kind = ENTRY_COMMAND;
    entry.count = 0;
    entry.bytes[0] = Low8(command);
    Publish(queue, Tagged(entry, tag));
}

void QueueCommandData(EventQueue& queue, int command, int data, SongTag tag) {
    QueueEntry entry{};
    entry.kind = ENTRY_COMMAND;
    entry.count = 1;
    entry.bytes[0] = Low8(command);
    entry.bytes[1] = Low8(data);
    Publish(queue, Tagged(entry, tag));
}

bool QueueWait(EventQueue& queue, uint32_t timing) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return false;
    if (remainder == 0) return true;
    QueueEntry wait{};
    wait.kind = ENTRY_DATA;
    wait.count = 2;
    wait.bytes[0] = remainder;
    wait.bytes[1] = MPU_MARK_NO_OPERATION;
    return Publish(queue, wait);
}

bool QueueSystemExclusive(EventQueue& queue, uint32_t timing, const uint8_t* message, size_t length,
                          SongTag tag) {
    if (message == nullptr || length == 0 || length > SysexMaxLength || length > SysexPoolSize)
        return false;
    if (!QueueWait(queue, timing)) return false;
    QueueEntry entry{};
    entry.kind = ENTRY_SYSTEM_EXCLUSIVE;
    entry.count = static_cast<int32_t>(length);
    entry.tag = tag;
    return Publish(queue, entry, message, length);
}

namespace {

void QueueMarkerAndWait(EventQueue& queue, uint8_t kind) {
    // The reset comes before the test of the stop, and StopSong posts after setting it: the post
    // of a stop that comes meanwhile is not thrown away.
    queue.Drained.Reset();
    QueueEntry marker{};
    marker.kind = kind;
    if (!Publish(queue, marker)) return;
    queue.Drained.Wait();
}

}  // namespace

void DrainAndWait(EventQueue& queue) {
    QueueMarkerAndWait(queue, ENTRY_DRAIN);
}

void DrainAndWaitSounded(EventQueue& queue) {
    QueueMarkerAndWait(queue, ENTRY_SOUNDED);
}

void QueueImmediateNote(EventQueue& queue, int channel, int note, int velocity, int on) {
    QueueImmediate(queue,
                   ImmediateChannelMessage(midi::KIND_NOTE_ON, channel, note, on ? velocity : 0));
}

void QueueImmediateProgramChange(EventQueue& queue, int channel, int program) {
    QueueImmediate(queue, ImmediateChannelMessage(midi::KIND_PROGRAM_CHANGE, channel, program, 0));
}

void QueueImmediateChannelMessage(EventQueue& queue, int channel, int status, int data1,
                                  int data2) {
    QueueImmediate(queue, ImmediateChannelMessage(status, channel, data1, data2));
}

bool QueueImmediateSystemExclusive(EventQueue& queue, const uint8_t* message, size_t length) {
    if (queue.closing.load(std::memory_order_acquire)) return false;
    if (!PushImmediateSystemExclusive(queue.lane, message, length)) return false;
    queue.EntriesAvailable.Post();
    WakeConsumerIf(queue, queue.consumerWaitsForDevice);
    return true;
}

// Sequentially consistent throughout: a wake that counts itself after SetWakeDevice(nullptr) has
// seen no wake under way also loads the pointer after it was cleared.
void WakeConsumer(EventQueue& queue) {
    queue.wakesUnderWay.fetch_add(1, std::memory_order_seq_cst);
    if (MpuDevice* device = queue.wakeDevice.load(std::memory_order_seq_cst)) MPUWake(device);
    queue.wakesUnderWay.fetch_sub(1, std::memory_order_seq_cst);
}

void SetWakeDevice(EventQueue& queue, MpuDevice* device) {
    queue.wakeDevice.store(device, std::memory_order_seq_cst);
    if (device != nullptr) return;
    while (queue.wakesUnderWay.load(std::memory_order_seq_cst) != 0) std::this_thread::yield();
}

double QueueClockNow(const EventQueue& queue) {
    return queue.clock->Now();
}

SoundedPosition Sounded(const EventQueue& queue) {
    return LoadSounded(queue.sounded);
}

void ResetSounded(EventQueue& queue) {
    StoreSounded(queue.sounded, SoundedPosition{});
}

}  // namespace mpu

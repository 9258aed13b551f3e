#include "mpu/event_queue.h"

#include <cstring>
#include <mutex>

#include "mpu/mpu_protocol.h"

namespace mpu {
namespace {

constexpr uint8_t STATUS_NOTE_ON = 0x90;
constexpr uint8_t STATUS_CONTROL_CHANGE = 0xB0;
constexpr uint8_t STATUS_PROGRAM_CHANGE = 0xC0;
constexpr uint8_t CONTROLLER_SUSTAIN = 64;
constexpr uint8_t CONTROLLER_ALL_NOTES_OFF = 123;
constexpr int ChannelCount = 16;

uint8_t Low8(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}
uint8_t StatusWithChannel(int status, int channel) {
    return static_cast<uint8_t>((status & 0xF0) | (channel & 0x0F));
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
// after the reset catches a slot freed between the first test and the reset, whose post the
// reset has thrown away. False when the queue is closing.
bool WaitForRoom(EventQueue& queue, size_t sysexLength) {
    for (;;) {
        if (queue.closing.load(std::memory_order_acquire)) return false;
        auto hasRoom = [&] {
            return queue.entryCount.load(std::memory_order_acquire) < QueueCapacity &&
                   PoolHasRoom(queue, sysexLength);
        };
        if (hasRoom()) return true;
        queue.SpaceAvailable.Reset();
        if (hasRoom()) continue;
        if (!queue.SpaceAvailable.Wait()) return false;
    }
}

// Fills the slot at writeIndex and publishes it. A drain marker sets only the kind. message is
// copied into the pool for a system-exclusive entry.
bool Publish(EventQueue& queue, const QueueEntry& entry, const uint8_t* message = nullptr,
             size_t length = 0) {
    std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
    if (!WaitForRoom(queue, length)) return false;
    QueueEntry& slot = queue.entries[queue.writeIndex];
    if (entry.kind == ENTRY_DRAIN) {
        slot.kind = ENTRY_DRAIN;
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
    if (queue.entryCount.fetch_add(1, std::memory_order_acq_rel) + 1 == QueueCapacity)
        queue.full.store(1, std::memory_order_seq_cst);
    queue.EntriesAvailable.Post();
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

// Queues a timing-overflow entry for every full 240 clocks of the wait and leaves in remainder
// what is left for the event's own timing byte (0..239). False when the wait was cut short (a
// stop, or the output closing): the event is then not to be queued.
bool QueueOverflows(EventQueue& queue, uint32_t timing, uint8_t& remainder) {
    QueueEntry overflow{};
    overflow.kind = ENTRY_DATA;
    overflow.count = 1;
    overflow.bytes[0] = MPU_TIMING_OVERFLOW;
    remainder = 0;
    while (timing >= MPU_OVERFLOW_CLOCKS) {
        if (queue.cutLongWaits.load(std::memory_order_acquire)) return false;
        if (!Publish(queue, overflow)) return false;
        timing -= MPU_OVERFLOW_CLOCKS;
    }
    remainder = static_cast<uint8_t>(timing);
    return true;
}

void QueueControllerOnAllChannels(EventQueue& queue, uint8_t controller) {
    for (int channel = 0; channel < ChannelCount; ++channel)
        Publish(queue,
                DataEntry(0, StatusWithChannel(STATUS_CONTROL_CHANGE, channel), controller, 0));
}

}  // namespace

void QueueNote(EventQueue& queue, uint32_t timing, int channel, int note, int velocity, int on) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue, DataEntry(remainder, StatusWithChannel(STATUS_NOTE_ON, channel), Low8(note),
                             on ? Low8(velocity) : 0));
}

void QueueProgramChange(EventQueue& queue, uint32_t timing, int channel, int program) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue,
            DataEntry(remainder, StatusWithChannel(STATUS_PROGRAM_CHANGE, channel), Low8(program)));
}

void QueueChannelMessage(EventQueue& queue, uint32_t timing, int channel, int status, int data1,
                         int data2) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue,
            DataEntry(remainder, StatusWithChannel(status, channel), Low8(data1), Low8(data2)));
}

void QueueChannelMessageShort(EventQueue& queue, uint32_t timing, int channel, int status,
                              int data1) {
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return;
    Publish(queue, DataEntry(remainder, StatusWithChannel(status, channel), Low8(data1)));
}

void QueueCommand(EventQueue& queue, int command) {
    QueueEntry entry{};
    entry.kind = ENTRY_COMMAND;
    entry.count = 0;
    entry.bytes[0] = Low8(command);
    Publish(queue, entry);
}

void QueueCommandData(EventQueue& queue, int command, int data) {
    QueueEntry entry{};
    entry.kind = ENTRY_COMMAND;
    entry.count = 1;
    entry.bytes[0] = Low8(command);
    entry.bytes[1] = Low8(data);
    Publish(queue, entry);
}

bool QueueSystemExclusive(EventQueue& queue, uint32_t timing, const uint8_t* message,
                          size_t length) {
    if (message == nullptr || length == 0 || length > SysexMaxLength || length > SysexPoolSize)
        return false;
    uint8_t remainder;
    if (!QueueOverflows(queue, timing, remainder)) return false;
    if (remainder != 0) {
        QueueEntry wait{};
        wait.kind = ENTRY_DATA;
        wait.count = 2;
        wait.bytes[0] = remainder;
        wait.bytes[1] = MPU_MARK_NO_OPERATION;
        if (!Publish(queue, wait)) return false;
    }
    QueueEntry entry{};
    entry.kind = ENTRY_SYSTEM_EXCLUSIVE;
    entry.count = static_cast<int32_t>(length);
    return Publish(queue, entry, message, length);
}

void DrainAndWait(EventQueue& queue) {
    queue.Drained.Reset();
    QueueEntry marker{};
    marker.kind = ENTRY_DRAIN;
    if (!Publish(queue, marker)) return;
    queue.Drained.Wait();
}

void QueueAllNotesOff(EventQueue& queue) {
    QueueControllerOnAllChannels(queue, CONTROLLER_ALL_NOTES_OFF);
}

void QueueSustainOff(EventQueue& queue) {
    QueueControllerOnAllChannels(queue, CONTROLLER_SUSTAIN);
}

void SkipPendingWaits(EventQueue& queue, bool skip) {
    queue.cutLongWaits.store(skip, std::memory_order_release);
}

}  // namespace mpu

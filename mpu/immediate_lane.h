// The immediate lane: channel messages that go to the device at once, ahead of the song queue
// (the keyboard's notes and program changes). A small fixed ring of its own, apart from the song's
// ring, so a message never waits behind the song's look-ahead or for room the song has taken.
//
// Threading: any number of producers, serialised by producerMutex for the few stores of one
// message; one consumer, the output thread, which takes no lock. A slot is complete before the
// write count that publishes it, and the consumer frees it by moving the read count on. Nothing
// allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "midi/midi_bytes.h"
#include "platform/semaphore.h"

namespace mpu {

// Far more than a player's hands make between two turns of the output thread; the ring only fills
// when the device has stopped taking commands, and a message that finds it full is dropped (and
// counted) rather than making the caller wait for the device.
constexpr uint32_t ImmediateLaneCapacity = 64;

// Room for the system-exclusive messages a MIDI keyboard hands over between two turns of the
// output thread; a longer message is refused.
constexpr size_t ImmediateSysexPoolSize = 16 * 1024;

struct ImmediateMessage {
    uint8_t bytes[3] = {};
    uint8_t count = 0;  // 2 or 3: status and its data bytes; 0 for a system-exclusive message
    // A system-exclusive message (0xF0 .. 0xF7): its bytes lie in the lane's pool, in one piece
    // at sysexStart, and sysexReserved pool bytes are freed once it has gone.
    uint32_t sysexStart = 0;
    uint32_t sysexLength = 0;
    uint32_t sysexReserved = 0;
};

struct ImmediateLane {
    ImmediateMessage messages[ImmediateLaneCapacity];
    // Running counts; the slot of count c is c % capacity. Both are stored with sequential
    // consistency: a producer tests whether the consumer waits for the device right after its
    // store, and the consumer tests the counts right after saying that it waits.
    std::atomic<uint32_t> written{0};
    std::atomic<uint32_t> taken{0};
    std::atomic<uint64_t> dropped{0};
    platform::MutexSemaphore producerMutex;
    // The system-exclusive pool, a ring of bytes: running counts, written by producers under
    // producerMutex, freed by the output thread once a message has gone.
    uint8_t sysexPool[ImmediateSysexPoolSize] = {};
    size_t sysexWritten = 0;
    std::atomic<size_t> sysexFreed{0};
};

// How a producer's integer argument becomes a stored byte: its low 8 bits.
constexpr uint8_t Low8(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}

// status gives the kind (its high nibble), channel the channel (its low 4 bits). count is 0, and
// the message is refused, when the kind is no channel message.
constexpr ImmediateMessage ImmediateChannelMessage(int status, int channel, int data1, int data2) {
    ImmediateMessage message;
    message.bytes[0] = midi::StatusOf(Low8(status), channel);
    const int dataLength = midi::ChannelDataLength(message.bytes[0]);
    if (dataLength < 0) return ImmediateMessage{};
    message.bytes[1] = Low8(data1);
    message.bytes[2] = dataLength == 2 ? Low8(data2) : 0;
    message.count = static_cast<uint8_t>(1 + dataLength);
    return message;
}

// False, storing nothing, when the ring is full.
bool PushImmediate(ImmediateLane& lane, const ImmediateMessage& message);
// A whole system-exclusive message, in order with the channel messages. False, storing nothing,
// when the ring or the pool has no room for it or it is no such message.
bool PushImmediateSystemExclusive(ImmediateLane& lane, const uint8_t* message, size_t length);
// The output thread, once a system-exclusive message it took has gone: its pool bytes are free.
void FreeImmediateSystemExclusive(ImmediateLane& lane, const ImmediateMessage& message);
// The output thread only: the oldest message, false when there is none.
bool TakeImmediate(ImmediateLane& lane, ImmediateMessage& message);
inline bool ImmediatePending(const ImmediateLane& lane) {
    return lane.written.load(std::memory_order_seq_cst) !=
           lane.taken.load(std::memory_order_seq_cst);
}

}  // namespace mpu

// Timed messages from the device's thread to one output thread, through preallocated memory:
// putting a message in neither allocates nor locks, so the device never waits on an output's
// slow work. One producer, one consumer.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

#include "device/midi_output.h"

namespace device {

class MessageRing {
  public:
    // Room for capacityBytes of messages with their times; a message longer than half of it is
    // refused.
    explicit MessageRing(size_t capacityBytes);
    MessageRing(const MessageRing&) = delete;
    MessageRing& operator=(const MessageRing&) = delete;

    // Producer: false when there is no room now (or never, for a message too long).
    bool TryPush(const OutgoingMessage& message);
    // Producer: waits while the ring is full, for an output slower than virtual time. False only
    // for a message too long for the ring.
    bool Push(const OutgoingMessage& message);

    // Consumer: hands each waiting message, in order, to take; the bytes are valid during the
    // call. Returns how many there were.
    size_t Drain(const std::function<void(const OutgoingMessage&)>& take);
    // Consumer: the oldest waiting message, left in the ring (its bytes valid until Pop); false
    // when there is none. Neither allocates nor locks, for a real-time thread.
    bool Peek(OutgoingMessage* message);
    // Consumer: removes what Peek returned.
    void Pop();
    // Consumer: nothing waits.
    bool Empty() const {
        return read_.load(std::memory_order_relaxed) == written_.load(std::memory_order_acquire);
    }
    // Consumer: a count that changes with every push and every Wake. Read it before Drain, then
    // WaitForChange(it) returns at once if anything came meanwhile.
    uint32_t Signals() const { return pushes_.load(std::memory_order_acquire); }
    void WaitForChange(uint32_t seen) const { pushes_.wait(seen, std::memory_order_acquire); }
    // Any thread: ends a WaitForMessages.
    void Wake();

  private:
    struct Header {
        double seconds;
        double sentSeconds;
        uint32_t length;
        uint32_t wrapsAround;  // the rest of the ring is unused: the next record is at offset 0
    };
    static size_t RecordSize(size_t length);

    const size_t capacity_;
    std::unique_ptr<unsigned char[]> bytes_;
    std::atomic<size_t> written_{0};  // bytes ever written, producer's
    std::atomic<size_t> read_{0};     // bytes ever consumed, consumer's
    std::atomic<uint32_t> pushes_{0};
    std::atomic<uint32_t> frees_{0};
};

}  // namespace device

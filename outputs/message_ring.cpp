/*
 * Passes variable-length records through a fixed byte buffer. written_ and read_ are running byte
 * totals: their difference is the space in use, and their remainder by the capacity is the place
 * in the buffer. The producer copies a record in, then publishes it by advancing written_; the
 * consumer finds it with Peek and gives the space back with Pop. A record is not split over the
 * buffer's end: the tail is skipped and counted as used.
 */
#include "outputs/message_ring.h"

#include <cstring>

namespace device {

MessageRing::MessageRing(size_t capacityBytes)
    : capacity_((capacityBytes + 7) & ~size_t{7}), bytes_(new unsigned char[capacity_]) {}

size_t MessageRing::RecordSize(size_t length) {
    return sizeof(Header) + ((length + 7) & ~size_t{7});
}

bool MessageRing::TryPush(const OutgoingMessage& message) {
    const size_t size = RecordSize(message.bytes.size());
    // Past this check skip + size stays below twice size, so within the capacity: an empty ring
    // takes the message at whatever offset it stands.
    if (size > capacity_ / 2) return false;
    const size_t written = written_.load(std::memory_order_relaxed);
    const size_t free = capacity_ - (written - read_.load(std::memory_order_acquire));
    const size_t offset = written % capacity_;
    const size_t toEnd = capacity_ - offset;
    // With capacity 128, offset 112 and size 32, the tail of 16 is skipped and 48 bytes must be
    // free. That tail is too short for a Header, so no mark is written and Peek infers the skip
    // from the length.
    const size_t skip = toEnd < size ? toEnd : 0;
    if (free < skip + size) return false;
    size_t at = offset;
    if (skip > 0) {
        if (toEnd >= sizeof(Header)) {
            const Header wrap{0, 0, 0, 1};
            std::memcpy(&bytes_[offset], &wrap, sizeof wrap);
        }
        at = 0;
    }
    const Header header{message.seconds, message.sentSeconds,
                        static_cast<uint32_t>(message.bytes.size()), 0};
    std::memcpy(&bytes_[at], &header, sizeof header);
    if (!message.bytes.empty()) {
        std::memcpy(&bytes_[at + sizeof header], message.bytes.data(), message.bytes.size());
    }
    written_.store(written + skip + size, std::memory_order_release);
    pushes_.fetch_add(1, std::memory_order_release);
    pushes_.notify_one();
    return true;
}

bool MessageRing::Push(const OutgoingMessage& message) {
    if (RecordSize(message.bytes.size()) > capacity_ / 2) return false;
    for (;;) {
        // Read before the attempt: a Pop between the failed TryPush and the wait changes the
        // count, and the wait returns at once.
        const uint32_t frees = frees_.load(std::memory_order_acquire);
        if (TryPush(message)) return true;
        frees_.wait(frees, std::memory_order_acquire);
    }
}

size_t MessageRing::Drain(const std::function<void(const OutgoingMessage&)>& take) {
    size_t taken = 0;
    OutgoingMessage message{};
    while (Peek(&message)) {
        take(message);
        // Only after take returns, since the message's bytes still lie in the ring.
        Pop();
        ++taken;
    }
    return taken;
}

bool MessageRing::Peek(OutgoingMessage* message) {
    size_t read = read_.load(std::memory_order_relaxed);
    const size_t written = written_.load(std::memory_order_acquire);
    while (read != written) {
        const size_t offset = read % capacity_;
        const size_t toEnd = capacity_ - offset;
        Header header{};
        if (toEnd >= sizeof header) std::memcpy(&header, &bytes_[offset], sizeof header);
        if (toEnd < sizeof header || header.wrapsAround != 0) {
            read += toEnd;  // only the consumer moves read_: skipping the unused end is safe
            read_.store(read, std::memory_order_release);
            continue;
        }
        *message = OutgoingMessage{
            header.seconds, header.sentSeconds,
            std::span<const uint8_t>(&bytes_[offset + sizeof header], header.length)};
        return true;
    }
    return false;
}

void MessageRing::Pop() {
    // Peek must have returned true first: it has moved read_ past a skipped tail, so a real
    // record's header is here.
    const size_t read = read_.load(std::memory_order_relaxed);
    Header header{};
    std::memcpy(&header, &bytes_[read % capacity_], sizeof header);
    read_.store(read + RecordSize(header.length), std::memory_order_release);
    frees_.fetch_add(1, std::memory_order_release);
    frees_.notify_one();
}

void MessageRing::Wake() {
    pushes_.fetch_add(1, std::memory_order_release);
    pushes_.notify_all();
}

}  // namespace device

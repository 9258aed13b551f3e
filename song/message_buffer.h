// The data of the meta or system-exclusive event being read. It grows and is never shrunk, so
// once it has held the longest event of a song, decoding allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace song {

constexpr size_t MessageBufferStep = 128;

struct MessageBuffer {
    std::unique_ptr<uint8_t[]> storage;
    size_t capacity = 0;
    size_t length = 0;
};

void ResetMessage(MessageBuffer& buffer);
// Grows in whole steps of 128 bytes, at least doubling, so one long event costs a few copies
// rather than one per step.
void AppendMessageByte(MessageBuffer& buffer, uint8_t byte);

}  // namespace song

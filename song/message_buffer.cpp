/*
 * Collects a message byte by byte in a block that is replaced by a larger one when full.
 */
#include "song/message_buffer.h"

#include <algorithm>
#include <cstring>

namespace song {

void ResetMessage(MessageBuffer& buffer) {
    buffer.length = 0;
}

void AppendMessageByte(MessageBuffer& buffer, uint8_t byte) {
    if (buffer.length == buffer.capacity) {
        size_t grown = std::max(buffer.capacity + MessageBufferStep, buffer.capacity * 2);
        grown = (grown + MessageBufferStep - 1) / MessageBufferStep * MessageBufferStep;
        std::unique_ptr<uint8_t[]> storage(new uint8_t[grown]);
        // At the first growth, from 0 to 128 bytes, there is no old block to copy.
        if (buffer.length > 0) std::memcpy(storage.get(), buffer.storage.get(), buffer.length);
        buffer.storage = std::move(storage);
        buffer.capacity = grown;
    }
    buffer.storage[buffer.length++] = byte;
}

}  // namespace song

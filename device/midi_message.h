// The checks of the system messages the host may send, and the byte-stream parser of UART mode.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace device {

enum class MessageCheck { Complete, WrongLength, NotAllowed };

// One complete system message as 0xDF sends it: F0 data... F7, F1 d, F2 d d, F3 d or F6.
MessageCheck CheckSystemMessage(std::span<const uint8_t> message);

// Splits a raw MIDI byte stream (UART mode) into complete messages: running status, system
// exclusive up to MAX_SYSTEM_EXCLUSIVE bytes (longer ones are dropped), real-time bytes passed
// at once, stray data bytes ignored.
class MidiStreamParser {
  public:
    static constexpr size_t MAX_SYSTEM_EXCLUSIVE = 65536;
    using Emit = std::function<void(std::span<const uint8_t>)>;

    void Feed(uint8_t byte, const Emit& emit);
    void Reset();

  private:
    void StartMessage(uint8_t status, int dataLength, const Emit& emit);

    std::vector<uint8_t> message_;
    int expected_ = 0;           // data bytes still missing from message_
    uint8_t runningStatus_ = 0;  // channel status that a data byte continues, 0 when none
    bool inExclusive_ = false;
    bool exclusiveTooLong_ = false;
};

}  // namespace device

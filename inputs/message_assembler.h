// Whole messages out of what a MIDI input hands over. JACK delivers whole messages, ALSA's
// sequencer a long system-exclusive message in pieces, and a keyboard's own stream may use running
// status and put clock bytes anywhere, even inside a system-exclusive message. Real-time bytes
// (0xF8..0xFF) and system common messages are taken out: the input plays neither. One thread's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace inputs {

class MessageAssembler {
  public:
    // A system-exclusive message longer than this is dropped whole.
    static constexpr size_t MAX_SYSTEM_EXCLUSIVE = 64 * 1024;

    using MessageSink = std::function<void(std::span<const uint8_t> message)>;

    // Each channel message (status first) and each whole system-exclusive message (0xF0 .. 0xF7)
    // completed by these bytes goes to sink, in order.
    void Feed(std::span<const uint8_t> bytes, const MessageSink& sink);

  private:
    void Status(uint8_t status);
    void Data(uint8_t data, const MessageSink& sink);

    std::vector<uint8_t> message_;  // the channel message or system exclusive under way
    bool inSystemExclusive_ = false;
    bool systemExclusiveTooLong_ = false;
    uint8_t runningStatus_ = 0;  // 0: none
    int systemDataToSkip_ = 0;   // data bytes of a system common message still to come
};

}  // namespace inputs

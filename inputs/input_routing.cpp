/*
 * Sorts a message by its status byte and rewrites only the channel: with channel 5 set, 0x93
 * becomes 0x95, while OWN_CHANNEL leaves it alone. System messages other than permitted system
 * exclusive are ignored.
 */
#include "inputs/input_routing.h"

#include "midi/midi_bytes.h"

namespace inputs {

InputAction Route(std::span<uint8_t> message, const InputRouting& routing) {
    if (message.empty()) return InputAction::Ignore;
    if (midi::IsChannelStatus(message[0])) {
        const int channel = routing.channel.load(std::memory_order_acquire);
        if (channel != OWN_CHANNEL) message[0] = midi::StatusOf(midi::KindOf(message[0]), channel);
        return InputAction::PlayChannelMessage;
    }
    if (message[0] == midi::STATUS_SYSTEM_EXCLUSIVE &&
        routing.passSystemExclusive.load(std::memory_order_acquire)) {
        return InputAction::SendSystemExclusive;
    }
    return InputAction::Ignore;
}

}  // namespace inputs

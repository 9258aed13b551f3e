// Where the MIDI input's messages go: channel messages on the keyboard's own channel or on the
// one the user plays on (the Ch: spin button's), system exclusive on to the device or not. Set
// from the window's thread while the input's thread reads it: every field is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

namespace inputs {

constexpr int OWN_CHANNEL = -1;

struct InputRouting {
    std::atomic<int> channel{OWN_CHANNEL};  // 0..15, or OWN_CHANNEL
    std::atomic<bool> passSystemExclusive{false};
};

enum class InputAction : uint8_t { PlayChannelMessage, SendSystemExclusive, Ignore };

// What to do with one whole message from the input (as MessageAssembler gives them); a channel
// message is moved to the routing's channel in place.
InputAction Route(std::span<uint8_t> message, const InputRouting& routing);

}  // namespace inputs

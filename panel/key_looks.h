// How each key looks: at rest, pressed (held live: with the mouse, the computer keys or a MIDI
// keyboard, on any channel), or lit in the colour of the channel whose song note sounds on it. Lit
// keys follow what the device has actually played (the sounding-keys map the output thread keeps),
// not what is queued. The drum channel (10) lights nothing: its notes choose drums, not pitches.
#pragma once

#include <array>
#include <cstdint>

#include "panel/keyboard_layout.h"

namespace live {
class LiveKeys;
}
namespace mpu {
struct SoundingKeys;
}

namespace panel {

enum KeyLookKind : uint8_t {
    LOOK_AT_REST = 0,
    LOOK_PRESSED = 1,
    LOOK_LIT = 2,  // LOOK_LIT + channel (0..15)
};
constexpr int DRUM_CHANNEL = 9;  // channel 10 as the user counts

using KeyLooks = std::array<uint8_t, KEY_COUNT>;

inline uint8_t LitLook(int channel) {
    return static_cast<uint8_t>(LOOK_LIT + (channel & 0x0F));
}
inline int LitChannel(uint8_t look) {
    return look >= LOOK_LIT ? look - LOOK_LIT : -1;
}

// A key pressed with the mouse or held live looks pressed, whatever sounds on it; otherwise it is
// lit by the lowest channel (but the drums) that sounds its note. No map: nothing is lit; no live
// keys: only the mouse's presses.
KeyLooks ComputeKeyLooks(const KeyTable& keys, const mpu::SoundingKeys* sounding,
                         const live::LiveKeys* live = nullptr);
// The same with every lit key put back at rest (playback has stopped).
KeyLooks PressedOnly(const KeyTable& keys, const live::LiveKeys* live = nullptr);

// 0xRRGGBB: one colour per channel, told apart from each other and readable on a white key's
// face and inside a black key's rim. The drum channel's entry is never shown.
extern const std::array<uint32_t, 16> CHANNEL_COLOURS;
// The face of a key held live: a darker white, a lighter black; grey, apart from every channel's
// colour.
constexpr uint32_t PRESSED_WHITE_KEY = 0xA8A8A8;
constexpr uint32_t PRESSED_BLACK_KEY = 0x686868;

}  // namespace panel

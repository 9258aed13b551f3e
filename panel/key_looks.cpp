#include "panel/key_looks.h"

#include "live/live_keys.h"
#include "mpu/sounding_keys.h"

namespace panel {

const std::array<uint32_t, 16> CHANNEL_COLOURS = {
    0xE6194B,  // 1 red
    0x3CB44B,  // 2 green
    0xE8A800,  // 3 amber
    0x4363D8,  // 4 blue
    0xF58231,  // 5 orange
    0x911EB4,  // 6 purple
    0x17BECF,  // 7 cyan
    0xF032E6,  // 8 magenta
    0x8DB600,  // 9 lime
    0x808080,  // 10 drums, not shown
    0x008080,  // 11 teal
    0xA070FF,  // 12 lavender
    0x9A6324,  // 13 brown
    0xFF7F9F,  // 14 pink
    0x007000,  // 15 dark green
    0x3FA0FF,  // 16 sky blue
};

namespace {

bool HeldLive(const live::LiveKeys& live, int note) {
    for (int channel = 0; channel < midi::CHANNEL_COUNT; ++channel) {
        if (live.Held(channel, note)) return true;
    }
    return false;
}

}  // namespace

KeyLooks PressedOnly(const KeyTable& keys, const live::LiveKeys* live) {
    KeyLooks looks{};
    for (int key = 0; key < KEY_COUNT; ++key) {
        const bool pressed = keys[static_cast<size_t>(key)].pressed ||
                             (live != nullptr && HeldLive(*live, BaseNote + key));
        looks[static_cast<size_t>(key)] = pressed ? LOOK_PRESSED : LOOK_AT_REST;
    }
    return looks;
}

KeyLooks ComputeKeyLooks(const KeyTable& keys, const mpu::SoundingKeys* sounding,
                         const live::LiveKeys* live) {
    KeyLooks looks = PressedOnly(keys, live);
    if (sounding == nullptr) return looks;
    // Highest channel first, so the lowest one that sounds a note has the last word.
    for (int channel = mpu::SOUNDING_CHANNELS - 1; channel >= 0; --channel) {
        if (channel == DRUM_CHANNEL) continue;
        const mpu::ChannelNotes notes = mpu::SoundingOn(*sounding, channel);
        if (notes.low == 0 && notes.high == 0) continue;
        for (int key = 0; key < KEY_COUNT; ++key) {
            uint8_t& look = looks[static_cast<size_t>(key)];
            if (look != LOOK_PRESSED && notes.Has(BaseNote + key)) look = LitLook(channel);
        }
    }
    return looks;
}

}  // namespace panel

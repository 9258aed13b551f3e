/*
 * Keeps, for each channel and key, a count of unreleased note-ons and a flag for notes held only
 * by the pedal. Apply updates both from the message stream, passing releases through Release and
 * ReleasePedal, and Sounding reports the keys for which either is set.
 */
#include "device/sounding_notes.h"

namespace device {
namespace {

constexpr uint8_t CC_SUSTAIN = 64;
constexpr uint8_t CC_ALL_SOUND_OFF = 120;
constexpr uint8_t CC_RESET_CONTROLLERS = 121;
constexpr uint8_t CC_ALL_NOTES_OFF = 123;  // 124..127 imply it as well

}  // namespace

void SoundingNotes::Apply(std::span<const uint8_t> message) {
    // Shorter messages, such as a two-byte program change, change no note; the return also
    // protects the read of message[2].
    if (message.size() < 3) return;
    const uint8_t kind = message[0] & 0xF0;
    const int channel = message[0] & 0x0F;
    const int key = message[1] & 0x7F;
    const uint8_t value = message[2];
    if (kind == 0x90 && value > 0) {
        uint16_t& count = down_[Index(channel, key)];
        // Stops at the maximum, as wrapping to 0 would make a held key look released.
        if (count < UINT16_MAX) ++count;
        sustained_[Index(channel, key)] = false;
    } else if (kind == 0x80 || kind == 0x90) {
        Release(channel, key);
    } else if (kind == 0xB0) {
        if (key == CC_SUSTAIN) {
            if (value >= 64) {
                pedal_[static_cast<size_t>(channel)] = true;
            } else {
                ReleasePedal(channel);
            }
        } else if (key == CC_ALL_SOUND_OFF) {
            for (int k = 0; k < 128; ++k) {
                down_[Index(channel, k)] = 0;
                sustained_[Index(channel, k)] = false;
            }
        } else if (key == CC_RESET_CONTROLLERS) {
            ReleasePedal(channel);
        } else if (key >= CC_ALL_NOTES_OFF) {
            for (int k = 0; k < 128; ++k) {
                if (down_[Index(channel, k)] > 0) {
                    // Cutting the count to 1 lets one Release finish the key: struck three times
                    // it goes 3, 1, 0, and a pedal that is down still sustains it.
                    down_[Index(channel, k)] = 1;
                    Release(channel, k);
                }
            }
        }
    }
}

void SoundingNotes::Release(int channel, int key) {
    uint16_t& count = down_[Index(channel, key)];
    // A note-off without a note-on is ignored; decrementing 0 would give 65535.
    if (count == 0) return;
    if (--count == 0 && pedal_[static_cast<size_t>(channel)])
        sustained_[Index(channel, key)] = true;
}

void SoundingNotes::ReleasePedal(int channel) {
    pedal_[static_cast<size_t>(channel)] = false;
    for (int k = 0; k < 128; ++k) sustained_[Index(channel, k)] = false;
}

void SoundingNotes::Clear() {
    down_.fill(0);
    sustained_.fill(false);
    pedal_.fill(false);
}

std::vector<std::pair<int, int>> SoundingNotes::Sounding() const {
    std::vector<std::pair<int, int>> notes;
    for (int channel = 0; channel < 16; ++channel) {
        for (int key = 0; key < 128; ++key) {
            if (down_[Index(channel, key)] > 0 || sustained_[Index(channel, key)]) {
                notes.emplace_back(channel, key);
            }
        }
    }
    return notes;
}

}  // namespace device

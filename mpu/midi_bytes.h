// The MIDI bytes that the host side builds itself: status bytes, the controllers of Stop's
// silence, and how a producer's integer arguments become bytes (each stored byte is the low 8 bits
// of its argument, a channel contributes only its low 4 bits).
#pragma once

#include <cstdint>

namespace mpu {

constexpr uint8_t STATUS_NOTE_ON = 0x90;
constexpr uint8_t STATUS_CONTROL_CHANGE = 0xB0;
constexpr uint8_t STATUS_PROGRAM_CHANGE = 0xC0;
constexpr uint8_t STATUS_CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t CONTROLLER_SUSTAIN = 64;
constexpr uint8_t CONTROLLER_ALL_NOTES_OFF = 123;
constexpr int MidiChannelCount = 16;

constexpr uint8_t Low8(int value) {
    return static_cast<uint8_t>(value & 0xFF);
}
constexpr uint8_t StatusWithChannel(int status, int channel) {
    return static_cast<uint8_t>((status & 0xF0) | (channel & 0x0F));
}
// Program change and channel pressure carry one data byte, the other channel messages two.
constexpr int ChannelMessageDataBytes(uint8_t status) {
    const int kind = status & 0xF0;
    return kind == STATUS_PROGRAM_CHANGE || kind == STATUS_CHANNEL_PRESSURE ? 1 : 2;
}

}  // namespace mpu

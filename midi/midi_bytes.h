// MIDI facts every layer shares: status kinds, the controllers the program acts on, and how many
// data bytes follow a status byte. Header only, at the bottom of the build: anything may use it.
#pragma once

#include <cstdint>

namespace midi {

// Channel message kinds: the high nibble of a status byte 0x80..0xEF.
constexpr uint8_t KIND_NOTE_OFF = 0x80;
constexpr uint8_t KIND_NOTE_ON = 0x90;
constexpr uint8_t KIND_KEY_PRESSURE = 0xA0;
constexpr uint8_t KIND_CONTROLLER = 0xB0;
constexpr uint8_t KIND_PROGRAM_CHANGE = 0xC0;
constexpr uint8_t KIND_CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t KIND_PITCH_BEND = 0xE0;

// System and file status bytes.
constexpr uint8_t STATUS_SYSTEM_EXCLUSIVE = 0xF0;
constexpr uint8_t STATUS_SYSTEM_EXCLUSIVE_END = 0xF7;  // also the SMF escape
constexpr uint8_t STATUS_META = 0xFF;                  // in a file; a reset on the wire
constexpr uint8_t STATUS_TIME_CODE = 0xF1;
constexpr uint8_t STATUS_SONG_POSITION = 0xF2;
constexpr uint8_t STATUS_SONG_SELECT = 0xF3;
constexpr uint8_t STATUS_TUNE_REQUEST = 0xF6;
constexpr uint8_t STATUS_FIRST_REAL_TIME = 0xF8;  // 0xF8..0xFF: one byte, anywhere in the stream

// Meta event types the sequencer acts on.
constexpr uint8_t META_SET_TEMPO = 0x51;
constexpr uint8_t META_TIME_SIGNATURE = 0x58;

// Controllers.
constexpr uint8_t CC_BANK_SELECT = 0;
constexpr uint8_t CC_DATA_ENTRY = 6;
constexpr uint8_t CC_BANK_SELECT_LSB = 32;
constexpr uint8_t CC_DATA_ENTRY_LSB = 38;
constexpr uint8_t CC_SUSTAIN = 64;
constexpr uint8_t CC_DATA_INCREMENT = 96;
constexpr uint8_t CC_DATA_DECREMENT = 97;
constexpr uint8_t CC_NRPN_LSB = 98;
constexpr uint8_t CC_NRPN_MSB = 99;
constexpr uint8_t CC_RPN_LSB = 100;
constexpr uint8_t CC_RPN_MSB = 101;
constexpr uint8_t CC_FIRST_MODE_MESSAGE = 120;  // 120..127 are channel mode messages
constexpr uint8_t CC_ALL_SOUND_OFF = 120;
constexpr uint8_t CC_RESET_ALL_CONTROLLERS = 121;
constexpr uint8_t CC_ALL_NOTES_OFF = 123;  // 124..127 (mode messages) end the notes as well

constexpr int CHANNEL_COUNT = 16;
constexpr int KEY_COUNT = 128;

constexpr uint8_t KindOf(uint8_t status) {
    return status & 0xF0;
}
constexpr int ChannelOf(uint8_t status) {
    return status & 0x0F;
}
constexpr uint8_t StatusOf(uint8_t kind, int channel) {
    return static_cast<uint8_t>((kind & 0xF0) | (channel & 0x0F));
}
constexpr bool IsStatus(uint8_t byte) {
    return byte >= 0x80;
}
constexpr bool IsChannelStatus(uint8_t byte) {
    return byte >= 0x80 && byte < 0xF0;
}
// System exclusive, system common and real time.
constexpr bool IsSystemStatus(uint8_t byte) {
    return byte >= STATUS_SYSTEM_EXCLUSIVE;
}

// Data bytes after a channel status byte: 1 for program change and channel pressure, else 2;
// -1 for a byte that is no channel status.
constexpr int ChannelDataLength(uint8_t status) {
    if (!IsChannelStatus(status)) return -1;
    const uint8_t kind = KindOf(status);
    return kind == KIND_PROGRAM_CHANGE || kind == KIND_CHANNEL_PRESSURE ? 1 : 2;
}

// Data bytes after a system common status byte; -1 for any other byte, the undefined 0xF4 and
// 0xF5 and the end of system exclusive (0xF7) among them.
constexpr int SystemCommonDataLength(uint8_t status) {
    switch (status) {
        case STATUS_TIME_CODE:
        case STATUS_SONG_SELECT:
            return 1;
        case STATUS_SONG_POSITION:
            return 2;
        case STATUS_TUNE_REQUEST:
            return 0;
        default:
            return -1;
    }
}

}  // namespace midi

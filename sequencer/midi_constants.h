// MIDI message kinds and controller numbers the sequencer acts on, in one place.
#pragma once

#include <cstdint>

namespace sequencer {

constexpr uint8_t KIND_NOTE_OFF = 0x80;
constexpr uint8_t KIND_NOTE_ON = 0x90;
constexpr uint8_t KIND_KEY_PRESSURE = 0xA0;
constexpr uint8_t KIND_CONTROLLER = 0xB0;
constexpr uint8_t KIND_PROGRAM_CHANGE = 0xC0;
constexpr uint8_t KIND_CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t KIND_PITCH_BEND = 0xE0;

constexpr uint8_t CONTROLLER_BANK_MSB = 0;
constexpr uint8_t CONTROLLER_DATA_ENTRY_MSB = 6;
constexpr uint8_t CONTROLLER_BANK_LSB = 32;
constexpr uint8_t CONTROLLER_DATA_ENTRY_LSB = 38;
constexpr uint8_t CONTROLLER_SUSTAIN = 64;
constexpr uint8_t CONTROLLER_DATA_INCREMENT = 96;
constexpr uint8_t CONTROLLER_DATA_DECREMENT = 97;
constexpr uint8_t CONTROLLER_NRPN_LSB = 98;
constexpr uint8_t CONTROLLER_NRPN_MSB = 99;
constexpr uint8_t CONTROLLER_RPN_LSB = 100;
constexpr uint8_t CONTROLLER_RPN_MSB = 101;
constexpr uint8_t CONTROLLER_FIRST_MODE = 120;  // 120..127 are channel mode messages
constexpr uint8_t CONTROLLER_ALL_SOUND_OFF = 120;
constexpr uint8_t CONTROLLER_RESET_ALL = 121;
constexpr uint8_t CONTROLLER_ALL_NOTES_OFF = 123;  // 124..127 end the notes as well

// What Reset All Controllers returns to its default: modulation, expression, the pedals and the
// parameter number selections.
constexpr uint8_t ResetControllers[] = {1, 11, 64, 65, 66, 67, 98, 99, 100, 101};

}  // namespace sequencer

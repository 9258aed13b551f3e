// Bits of FilterFlags: a set bit withholds that kind of message from the device.
#pragma once

#include <cstdint>

namespace sequencer {

constexpr uint16_t FILTER_PROGRAM_CHANGE = 0x01;
constexpr uint16_t FILTER_PROGRAM_FROM_KEYBOARD = 0x02;  // the program spin button's changes
constexpr uint16_t FILTER_SYSTEM_EXCLUSIVE = 0x04;
constexpr uint16_t FILTER_CHANNEL_PRESSURE = 0x08;
constexpr uint16_t FILTER_PITCH_BEND = 0x10;
constexpr uint16_t FILTER_KEY_PRESSURE = 0x20;
constexpr uint16_t FILTER_CONTROLLER = 0x40;

}  // namespace sequencer

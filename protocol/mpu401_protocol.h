// The MPU-401 driver protocol as this program speaks it: control-call categories, the MPU-401
// command and mark bytes it sends, and the limits both sides agree on. Header only and below both
// the host side (mpu/) and the software MPU-401 (device/), so neither depends on the other. The
// names keep the mpu namespace: they are the MPU-401's own.
#pragma once

#include <cstdint>

namespace mpu {

constexpr char MPU_DEVICE_NAME[] = "MPU401";

// Control-call categories.
constexpr uint32_t MPU_CATEGORY_COMMAND = 0x80;  // function = MPU-401 command byte
constexpr uint32_t MPU_CATEGORY_DRIVER = 0x81;   // functions below
constexpr uint32_t MPU_DRIVER_INFO = 0;          // fills the 20-byte information block
constexpr uint32_t MPU_DRIVER_SET_CONTROL = 1;   // 16-bit control value: 1 reads block, 0 not
constexpr uint32_t MPU_DRIVER_SET_CONTROL_LONG = 2;
constexpr uint32_t MPU_INFO_SIZE = 20;

// Virtual time is this program's own mode: a device whose clock jumps to each due event says so
// in its information block, and then takes a run of timing overflows as one answer (function 3:
// a 32-bit little-endian count, answering the open request as that many 0xF8 answers would), so
// that a wait costs the same however long it is. A device on the real clock refuses function 3
// (0xFF06); the host then speaks the MPU-401's protocol, one 0xF8 per request.
constexpr uint32_t MPU_DRIVER_OVERFLOW_RUN = 3;
constexpr uint32_t MPU_INFO_FEATURES = 9;  // the byte of the information block with the flag
constexpr uint8_t MPU_FEATURE_OVERFLOW_RUNS = 0x01;

// Driver error codes (0xFF00 + n) and the layer's own.
constexpr uint32_t MPU_ERROR_BASE = 0xFF00;
constexpr uint32_t MPU_ERROR_COMMAND_TIMEOUT = 0xFF01;
constexpr uint32_t MPU_ERROR_NO_ACK = 0xFF02;
constexpr uint32_t MPU_ERROR_INVALID_BUFFER_SIZE = 0xFF03;
constexpr uint32_t MPU_ERROR_NO_DEVICE = 0xFF04;
constexpr uint32_t MPU_ERROR_ALREADY_OPEN = 0xFF05;
constexpr uint32_t MPU_ERROR_ILLEGAL_COMMAND = 0xFF06;
constexpr uint32_t MPU_ERROR_GENERAL_FAILURE = 0xFF07;

// Commands.
constexpr uint8_t MPU_CMD_STOP_PLAY = 0x05;
constexpr uint8_t MPU_CMD_START_PLAY = 0x0A;
constexpr uint8_t MPU_CMD_UART_MODE = 0x3F;
constexpr uint8_t MPU_CMD_CLEAR_PLAY_COUNTERS = 0xB8;
constexpr uint8_t MPU_CMD_CLEAR_PLAY_MAP = 0xB9;
constexpr uint8_t MPU_CMD_TIMEBASE_48 = 0xC2;  // 0xC2..0xC8: 48..192 clocks per quarter note
constexpr uint8_t MPU_CMD_TIMEBASE_192 = 0xC8;
constexpr uint8_t MPU_CMD_WANT_TO_SEND_TRACK1 = 0xD0;  // 0xD0..0xD7 + one channel message
constexpr uint8_t MPU_CMD_WANT_TO_SEND_SYSTEM = 0xDF;  // + one system message
constexpr uint8_t MPU_CMD_SET_TEMPO = 0xE0;
constexpr uint8_t MPU_CMD_CLOCKS_PER_BEAT = 0xE4;
constexpr uint8_t MPU_CMD_BEATS_PER_MEASURE = 0xE6;
constexpr uint8_t MPU_CMD_ACTIVE_TRACKS = 0xEC;
constexpr uint8_t MPU_CMD_RESET = 0xFF;

// Bytes in the data stream.
constexpr uint8_t MPU_MAX_TIMING = 0xEF;       // a timing byte holds 0..239 clocks
constexpr uint8_t MPU_TIMING_OVERFLOW = 0xF8;  // alone: wait 240 clocks and ask again
constexpr uint32_t MPU_OVERFLOW_CLOCKS = 240;
constexpr uint8_t MPU_MARK_NO_OPERATION = 0xF8;  // after a timing byte: wait, play nothing
constexpr uint8_t MPU_MARK_MEASURE_END = 0xF9;   // after a timing byte: wait, play nothing
constexpr uint8_t MPU_MARK_DATA_END = 0xFC;
constexpr uint8_t MPU_REQUEST_TRACK1 = 0xF0;  // the device asks for track 1's next event

// Tempo range of the E0 command in beats per minute (the reference manual's 8..240); the device
// clamps to it and the sequencer commands the nearest value inside it.
constexpr int MPU_TEMPO_MIN = 8;
constexpr int MPU_TEMPO_MAX = 240;
constexpr int MPU_DEFAULT_TEMPO = 100;
constexpr int MPU_DEFAULT_TIMEBASE = 120;

// Timebase in clocks per quarter note for a command byte 0xC2..0xC8, or 0 for any other byte.
constexpr int MpuTimebaseOf(uint8_t command) {
    return command >= MPU_CMD_TIMEBASE_48 && command <= MPU_CMD_TIMEBASE_192 ? (command - 0xC0) * 24
                                                                             : 0;
}

}  // namespace mpu

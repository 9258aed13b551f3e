// The state a listener expects at a point of a song, gathered from everything before it, so that
// a jump (or Continue) can set it before playing on: per channel the bank select, program, the
// last value of every controller, registered and non-registered parameters with their data, pitch
// bend and channel pressure; the tempo and time signature in force; how many of the song's
// system-exclusive messages came before. Notes are not part of it: a note that started before
// the point is not struck again.
//
// Plain values, copied into every checkpoint of a song, so it stays small (about 2.3 KB).
// Used by the playback worker only.
#pragma once

#include <array>
#include <cstdint>

namespace sequencer {

constexpr uint8_t ChaseUnset = 0xFF;  // a value the song has not set (data bytes are 0..127)

enum ParameterKind : uint8_t { PARAMETER_NONE = 0, PARAMETER_REGISTERED = 1, PARAMETER_NRPN = 2 };

// Data entered for one registered or non-registered parameter.
struct ParameterValue {
    uint8_t kind = PARAMETER_NONE;
    uint8_t msb = 0, lsb = 0;
    uint8_t dataMsb = ChaseUnset, dataLsb = ChaseUnset;
};

constexpr int ChasedParameters = 4;  // per channel; the bend range, fine and coarse tuning fit

struct ChannelChase {
    ChannelChase() { controllers.fill(ChaseUnset); }
    std::array<uint8_t, 128> controllers;
    uint8_t program = ChaseUnset;
    uint8_t pressure = ChaseUnset;
    uint16_t bend = 0xFFFF;  // data1 | data2 << 7, 0xFFFF unset
    bool resetAll = false;   // Reset All Controllers came; it goes before the values after it
    uint8_t selected = PARAMETER_NONE;  // the kind of parameter number selected last
    std::array<ParameterValue, ChasedParameters> parameters;  // in the order first entered
};

struct ChaseState {
    std::array<ChannelChase, 16> channels;
    uint32_t tempo = 0;           // microseconds per quarter note; 0: none yet (the default)
    int16_t clocksPerClick = -1;  // the last time signature's, -1 none
    int16_t numerator = -1;
    uint64_t sysexCount = 0;  // system-exclusive messages of the song before the point
};

// A channel message of the song, status 0x80..0xEF, taken into the state.
void ChaseChannelMessage(ChaseState& state, uint8_t status, uint8_t data1, uint8_t data2);

}  // namespace sequencer

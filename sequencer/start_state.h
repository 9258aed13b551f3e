// Where a channel starts a song from: what Play from the top sends before the song's first
// event, and a jump or Continue before the values chased to its point, so that nothing a later
// part of the song set outlives a jump back. It covers what the song changes on the channel once
// a note of the channel has started (a value set before the channel's first note is in place
// before any of its notes is heard, after a jump too, which chases it or plays it again), and
// sets that to the General MIDI default: bank 0 and program 1 (0); volume 100, balance and pan
// centred, expression 127, the sound controllers 71..79 at 64, reverb 40 and every other
// controller 0; pitch bend centred and channel pressure 0; the bend range at 2 semitones, fine
// and coarse tuning centred, then no parameter selected. What the song never changes stays as
// the device has it (a program the keyboard chose, for one); the other registered parameters
// and the non-registered ones have no default that every instrument shares and are left alone.
//
// Gathered by the survey, used by the playback worker only.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "sequencer/chase_state.h"

namespace sequencer {

// A registered parameter with the default it starts from.
struct RegisteredStart {
    uint8_t lsb;  // of the parameter number; the MSB is 0
    uint8_t dataMsb, dataLsb;
};
constexpr std::array<RegisteredStart, 3> RegisteredStarts = {{
    {0, 2, 0},   // bend range: 2 semitones
    {1, 64, 0},  // fine tuning: centre
    {2, 64, 0},  // coarse tuning: centre
}};

// What a song changes of one channel after its first note.
struct ChannelChanges {
    bool noteStarted = false;      // the song has started a note on the channel so far
    std::bitset<128> controllers;  // set to a value (bank select too; not the parameter controls)
    bool program = false;
    bool bend = false;
    bool pressure = false;
    bool selectsParameters = false;  // selects a registered or non-registered parameter
    std::bitset<RegisteredStarts.size()> registered;  // enters data for that one
};

struct SongChanges {
    std::array<ChannelChanges, 16> channels;
};

// A channel message of the song, status 0x80..0xEF, with the chased state before it (which
// says what parameter a data entry is for).
void NoteSongChange(SongChanges& changes, const ChaseState& before, uint8_t status, uint8_t data1,
                    uint8_t data2);

// The value a controller (0..119) starts from.
uint8_t ControllerStartValue(int controller);

}  // namespace sequencer

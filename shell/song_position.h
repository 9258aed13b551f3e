// Where the open song stands, for the position display, the slider and Ctrl+Left / Ctrl+Right:
// its length, what has sounded of it, and jumps. A jump while the song plays plays on from the
// new point; while it is stopped it moves the point that Continue starts from. Main thread
// only; nothing here waits for the music.
#pragma once

#include <cstdint>

#include "panel/position_controls.h"

namespace shell {

struct AppState;

// Ctrl+Left and Ctrl+Right.
constexpr int64_t JUMP_STEP_MICROS = 5'000'000;

// 0 while no song is open (or no sequencer exists).
int64_t SongLengthMicros(const AppState& state);
int64_t SongElapsedMicros(const AppState& state);
// To songMicros, clamped to the song; nothing without a song.
void JumpTo(AppState& state, int64_t songMicros);
// From where the song stands now, by deltaMicros (negative: back).
void JumpBy(AppState& state, int64_t deltaMicros);

// The position controls' view of state.
panel::PositionSource PositionSourceFor(AppState& state);

}  // namespace shell

/*
 * Reads and moves the sequencer's place in the open song, in microseconds. HasSong guards every
 * use of the sequencer pointer. JumpBy leaves the clamping to JumpTo, and the callbacks from
 * PositionSourceFor run through these same functions.
 */
#include "shell/song_position.h"

#include <algorithm>

#include "sequencer/playback_control.h"
#include "shell/app_state.h"

namespace shell {
namespace {

bool HasSong(const AppState& state) {
    return state.sequencer != nullptr && state.songFile != nullptr;
}

}  // namespace

int64_t SongLengthMicros(const AppState& state) {
    return HasSong(state) ? sequencer::LengthMicros(*state.sequencer) : 0;
}

int64_t SongElapsedMicros(const AppState& state) {
    return HasSong(state) ? sequencer::ElapsedMicros(*state.sequencer) : 0;
}

void JumpTo(AppState& state, int64_t songMicros) {
    if (!HasSong(state)) return;
    const int64_t length = sequencer::LengthMicros(*state.sequencer);
    // The inner max keeps the upper bound from falling below 0, which std::clamp does not allow.
    sequencer::SeekCommand(*state.sequencer,
                           std::clamp<int64_t>(songMicros, 0, std::max<int64_t>(length, 0)));
    if (state.positionMoved) state.positionMoved();
}

void JumpBy(AppState& state, int64_t deltaMicros) {
    if (!HasSong(state)) return;
    JumpTo(state, sequencer::ElapsedMicros(*state.sequencer) + deltaMicros);
}

panel::PositionSource PositionSourceFor(AppState& state) {
    // The callbacks hold state by reference, so it must outlive the returned source.
    return panel::PositionSource{
        [&state] { return SongLengthMicros(state); },
        [&state] { return SongElapsedMicros(state); },
        [&state](int64_t songMicros) { JumpTo(state, songMicros); },
    };
}

}  // namespace shell

#include "shell/song_position.h"

#include <algorithm>

#include "sequencer/playback_control.h"
#include "shell/app_state.h"

namespace shell {
namespace {

bool HasSong(const AppState& state) {
    return state.sequencer != nullptr && state.songFile != nullptr;
}

// Stand-ins until the sequencer reports positions: no length, nothing elapsed, no jump.
int64_t SequencerLength(sequencer::Sequencer& /*sequencer*/) {
    return 0;
}
int64_t SequencerElapsed(sequencer::Sequencer& /*sequencer*/) {
    return 0;
}
void SequencerSeek(sequencer::Sequencer& /*sequencer*/, int64_t /*songMicros*/) {}

}  // namespace

int64_t SongLengthMicros(const AppState& state) {
    return HasSong(state) ? SequencerLength(*state.sequencer) : 0;
}

int64_t SongElapsedMicros(const AppState& state) {
    return HasSong(state) ? SequencerElapsed(*state.sequencer) : 0;
}

void JumpTo(AppState& state, int64_t songMicros) {
    if (!HasSong(state)) return;
    const int64_t length = SequencerLength(*state.sequencer);
    SequencerSeek(*state.sequencer,
                  std::clamp<int64_t>(songMicros, 0, std::max<int64_t>(length, 0)));
}

void JumpBy(AppState& state, int64_t deltaMicros) {
    if (!HasSong(state)) return;
    JumpTo(state, SequencerElapsed(*state.sequencer) + deltaMicros);
}

panel::PositionSource PositionSourceFor(AppState& state) {
    return panel::PositionSource{
        [&state] { return SongLengthMicros(state); },
        [&state] { return SongElapsedMicros(state); },
        [&state](int64_t songMicros) { JumpTo(state, songMicros); },
    };
}

}  // namespace shell

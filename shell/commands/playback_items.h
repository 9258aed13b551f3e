// The rule that enables the File menu's playback items, applied whenever a menu opens and
// before an accelerator's command runs. It governs the menu only; the commands test no state.
#pragma once

namespace shell {

struct PlaybackItems {
    bool play;
    bool stop;
    bool resume;  // Continue
};

inline PlaybackItems EnabledPlaybackItems(bool songOpen, bool playing, bool songEnded) {
    return {songOpen && !playing, playing, songOpen && !playing && !songEnded};
}

}  // namespace shell

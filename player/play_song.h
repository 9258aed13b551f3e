// Plays one song from start to end through the same worker, queue, output thread and device as
// the window, and reports as the program does: parse messages on standard output, message
// boxes as "Caption: text" lines on standard error.
#pragma once

#include <atomic>

#include "player/player_options.h"

namespace player {

constexpr int EXIT_PLAYED = 0;
constexpr int EXIT_REFUSED = 1;  // the song was refused, the device could not be opened, or a
                                 // recording could not be written whole
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;

// interrupted is set from a signal handler; the song is then stopped as the Stop command does.
int PlaySong(const PlayerOptions& options, const std::atomic<bool>& interrupted);

}  // namespace player

// Plays one song from start to end through the same worker, queue, output thread and device as
// the window, and reports as the program does: parse messages on standard output, message
// boxes as "Caption: text" lines on standard error.
#pragma once

#include "player/player_options.h"

namespace player {

constexpr int EXIT_PLAYED = 0;
constexpr int EXIT_REFUSED = 1;  // the song was refused, the device could not be opened, or a
                                 // recording could not be written whole
constexpr int EXIT_USAGE = 2;
constexpr int EXIT_INTERRUPTED = 130;  // 128 + SIGINT; SIGTERM and SIGHUP give 128 + theirs

// signalPipe: platform::TerminationSignalPipe() (or -1): at a byte on it the song falls silent
// at once and the run ends as Stop ends it, with 128 + the signal's number.
int PlaySong(const PlayerOptions& options, int signalPipe);

}  // namespace player

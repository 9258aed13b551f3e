// quenbry-play: plays a Standard MIDI File from a terminal.
#include <cstdio>
#include <string>
#include <vector>

#include "platform/termination_signals.h"
#include "player/play_song.h"
#include "player/player_options.h"

int main(int argc, char** argv) {
    // First, so that a Ctrl+C, a kill or a closed terminal at any later point ends the run
    // with the song silenced, not with notes left sounding on a MIDI port.
    const int signalPipe = platform::TerminationSignalPipe();
    player::ParsedOptions parsed =
        player::ParsePlayerOptions(std::vector<std::string>(argv + 1, argv + argc));
    if (!parsed.error.empty()) {
        std::fprintf(stderr, "quenbry-play: %s\n%s", parsed.error.c_str(), player::PlayerUsage);
        return player::EXIT_USAGE;
    }
    if (parsed.options.help) {
        std::fputs(player::PlayerUsage, stdout);
        return player::EXIT_PLAYED;
    }
    return player::PlaySong(parsed.options, signalPipe);
}

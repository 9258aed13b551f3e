// quenbry-play: plays a Standard MIDI File from a terminal.
#include <atomic>
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "player/play_song.h"
#include "player/player_options.h"

namespace {

std::atomic<bool> Interrupted{false};

extern "C" void OnInterrupt(int) { Interrupted.store(true); }

// The first Ctrl+C stops the song as the Stop command does; a second one ends the program.
void CatchInterrupt() {
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    static_assert(std::atomic<bool>::is_always_lock_free);
    CatchInterrupt();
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
    return player::PlaySong(parsed.options, Interrupted);
}

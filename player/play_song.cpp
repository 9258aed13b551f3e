#include "player/play_song.h"

#include <cstdio>
#include <memory>
#include <chrono>
#include <string>
#include <thread>

#include "device/file_outputs.h"
#include "device/software_mpu401.h"
#include "player/message_inbox.h"
#include "player/output_guard.h"
#include "player/status_line.h"
#include "sequencer/playback_stack.h"
#include "song/check_song_file.h"
#include "song/open_failure.h"
#include "song/song_file.h"

namespace player {

namespace {

using namespace std::chrono_literals;

void PrintMessageBox(const std::string& caption, const std::string& text) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
}

// A setting given on the command line wins over its environment variable, and a failure's hint
// then names the option.
device::DeviceOptions DeviceOptionsFor(const PlayerOptions& options) {
    device::DeviceOptions device = device::OptionsFromEnvironment();
    if (options.output) {
        device.output = *options.output;
        device.settingNames.output = "--output";
    }
    if (options.capturePath) {
        device.capturePath = *options.capturePath;
        device.settingNames.capture = "--capture";
    }
    if (options.soundFont) {
        device.soundFont = *options.soundFont;
        device.settingNames.soundFont = "--soundfont";
    }
    device.virtualTime = options.virtualTime;
    device.maxSilenceSeconds = options.maxSilenceSeconds;
    return device;
}

// The song's name as the status line shows it: the file's name without its folder.
std::string TitleOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Stand-ins until the sequencer reports positions: shown as unknown.
int64_t SongLengthMicros(sequencer::Sequencer& /*sequencer*/) {
    return -1;
}
int64_t SongElapsedMicros(sequencer::Sequencer& /*sequencer*/) {
    return -1;
}

struct RunResult {
    bool refused = false;
    bool stopped = false;
};

// Handles the workers' messages until the run has ended; stops it when interrupted.
// The status line is drawn again between messages, every 50 ms at most.
RunResult FollowPlayback(sequencer::Sequencer& sequencer, MessageInbox& inbox,
                         const std::atomic<bool>& interrupted, StatusLine& status) {
    RunResult result;
    for (;;) {
        if (!result.stopped && interrupted.load()) {
            sequencer::StopCommand(sequencer);
            result.stopped = true;
        }
        status.Show(SongElapsedMicros(sequencer), SongLengthMicros(sequencer));
        std::optional<int> message = inbox.WaitNext(50ms);
        if (!message) continue;
        if (const sequencer::UserMessageBox* box = sequencer::MessageBoxFor(*message)) {
            status.Clear();
            PrintMessageBox(box->caption, box->text);
        }
        if (*message == sequencer::UM_BAD_TRACK_HEADER) result.refused = true;
        if (*message == sequencer::UM_PLAYBACK_ENDED) return result;
    }
}

// --from: a jump while stopped moves the point Continue starts from, and Continue sends the
// state the song has set up to there first. The jump is clamped to the song's length, which the
// sequencer measures just after the song is given to it.
void StartFrom(sequencer::Sequencer& sequencer, int64_t songMicros) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (songMicros > 0 && sequencer::LengthMicros(sequencer) == 0 &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    sequencer::SeekCommand(sequencer, songMicros);
    sequencer::ContinueCommand(sequencer);
}

}  // namespace

int PlaySong(const PlayerOptions& options, const std::atomic<bool>& interrupted) {
    // A name that cannot be read at all is no file without a header: say why first.
    if (const std::string failure = song::SongOpenFailure(options.songPath); !failure.empty()) {
        std::fprintf(stderr, "quenbry-play: %s\n", failure.c_str());
        return EXIT_REFUSED;
    }
    std::unique_ptr<song::SongFile> file = song::SongFile::Open(options.songPath);
    if (song::CheckSongFile(*file, PrintMessageBox) == 0) return EXIT_REFUSED;

    const device::DeviceOptions device = DeviceOptionsFor(options);
    // Opening a capture or WAV file empties it, and the song is read again as it plays.
    if (const std::string refusal = OutputThatIsTheSong(options.songPath, device);
        !refusal.empty()) {
        std::fprintf(stderr, "quenbry-play: %s\n", refusal.c_str());
        return EXIT_REFUSED;
    }
    device::InstallSoftwareMpu401(device);
    MessageInbox inbox;
    std::unique_ptr<sequencer::PlaybackStack> stack =
        sequencer::OpenPlaybackStack([&inbox](int message) { inbox.Post(message); });
    if (stack == nullptr) return EXIT_REFUSED;  // the device has said why
    sequencer::Sequencer& sequencer = *stack->sequencer;
    sequencer::FilterFlags(sequencer) = options.filterFlags;
    sequencer::SetSongFile(sequencer, file.get());
    if (options.fromMicros) {
        StartFrom(sequencer, *options.fromMicros);
    } else {
        sequencer::PlayCommand(sequencer);
    }
    StatusLine status = StatusLine::ForTerminal(stderr, TitleOf(options.songPath));
    RunResult result = FollowPlayback(sequencer, inbox, interrupted, status);

    // The device still holds the song's last event when the worker has drained; the silence
    // of Stop goes out only after it has played, and waiting for it lets the song end whole.
    if (!result.stopped) sequencer::StopCommand(sequencer);
    mpu::DrainAndWait(stack->output.queue);
    status.Show(SongElapsedMicros(sequencer), SongLengthMicros(sequencer));
    status.Finish();
    stack.reset();
    std::fflush(stdout);
    if (result.stopped) return EXIT_INTERRUPTED;
    // The device has printed what could not be written.
    if (device::AnyFileOutputFailed()) return EXIT_REFUSED;
    return result.refused ? EXIT_REFUSED : EXIT_PLAYED;
}

}  // namespace player

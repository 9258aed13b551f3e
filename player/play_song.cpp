#include "player/play_song.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "assembly/program_stack.h"
#include "device/output_settings.h"
#include "mpu/event_queue.h"
#include "outputs/file_outputs.h"
#include "outputs/midi_outputs.h"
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
        device::ApplyOutputText(device, *options.output);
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
    device.audio = AudioSettingsFor(options, device.audio);
    device.virtualTime = options.virtualTime;
    // The player ends once its song has been heard, not when the last message went out.
    device.closeWhenHeard = true;
    device.maxSilenceSeconds = options.maxSilenceSeconds;
    return device;
}

// Posted to the inbox by the signal watch; no worker message has a negative number.
constexpr int INTERRUPTED_MESSAGE = -1;

// Waits on the signal pipe on a thread of its own, so that the song falls silent at once,
// whatever the main thread is doing: at a signal it stops the song in the queue (the output
// thread then drops what the device holds and silences every channel), stops a render, and
// tells the main thread, which ends the run as Stop does.
class SignalWatch {
  public:
    SignalWatch(int signalPipe, mpu::EventQueue& queue, MessageInbox& inbox)
        : signalPipe_(signalPipe), done_(::eventfd(0, EFD_CLOEXEC)) {
        if (signalPipe_ < 0 || done_ < 0) return;
        thread_ = std::thread([this, &queue, &inbox] { Watch(queue, inbox); });
    }
    ~SignalWatch() {
        if (thread_.joinable()) {
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t ignored = ::write(done_, &one, sizeof one);
            thread_.join();
        }
        if (done_ >= 0) ::close(done_);
    }
    SignalWatch(const SignalWatch&) = delete;
    SignalWatch& operator=(const SignalWatch&) = delete;

    int Signal() const { return signal_.load(); }

  private:
    void Watch(mpu::EventQueue& queue, MessageInbox& inbox) {
        pollfd waits[2] = {{signalPipe_, POLLIN, 0}, {done_, POLLIN, 0}};
        while (::poll(waits, 2, -1) >= 0 || errno == EINTR) {
            if (waits[1].revents != 0) return;
            unsigned char number = 0;
            if (waits[0].revents == 0 || ::read(signalPipe_, &number, 1) != 1) continue;
            if (signal_.load() != 0) continue;
            // Before the stop: the run can end as soon as the song stops, and must then find
            // the signal that ended it.
            signal_.store(number);
            mpu::StopSong(queue);
            device::StopFileRenders();
            device::HurryOutputClose();
            inbox.Post(INTERRUPTED_MESSAGE);
        }
    }

    int signalPipe_;
    int done_;
    std::atomic<int> signal_{0};
    std::thread thread_;
};

// The song's name as the status line shows it: the file's name without its folder.
std::string TitleOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// A length of 0 is not known yet (the sequencer measures the song shortly after it is given).
int64_t SongLengthMicros(sequencer::Sequencer& sequencer) {
    const int64_t length = sequencer::LengthMicros(sequencer);
    return length > 0 ? length : -1;
}
int64_t SongElapsedMicros(sequencer::Sequencer& sequencer) {
    return sequencer::ElapsedMicros(sequencer);
}

struct RunResult {
    bool refused = false;
    bool stopped = false;
};

// Handles the workers' messages until the run has ended; stops it when interrupted.
// The status line is drawn again between messages, every 50 ms at most.
RunResult FollowPlayback(sequencer::Sequencer& sequencer, MessageInbox& inbox, StatusLine& status,
                         const SignalWatch& watch) {
    RunResult result;
    for (;;) {
        status.Show(SongElapsedMicros(sequencer), SongLengthMicros(sequencer));
        std::optional<int> message = inbox.WaitNext(50ms);
        if (!message) continue;
        if (*message == INTERRUPTED_MESSAGE) {
            if (!result.stopped) sequencer::StopCommand(sequencer);
            result.stopped = true;
            continue;
        }
        if (const sequencer::UserMessageBox* box = sequencer::MessageBoxFor(*message)) {
            status.Clear();
            PrintMessageBox(box->caption, box->text);
        }
        if (*message == sequencer::UM_BAD_TRACK_HEADER || *message == sequencer::UM_BAD_SONG_HEADER)
            result.refused = true;
        if (*message == sequencer::UM_PLAYBACK_ENDED) {
            // Ended by a signal's stop whose message has not come yet.
            if (watch.Signal() != 0) result.stopped = true;
            return result;
        }
    }
}

// --from: a jump while stopped moves the point Continue starts from, and Continue sends the
// state the song has set up to there first. The jump is clamped to the song's length, which the
// sequencer measures just after the song is given to it.
void StartFrom(sequencer::Sequencer& sequencer, int64_t songMicros) {
    if (songMicros > 0) sequencer::WaitForLength(sequencer);
    sequencer::SeekCommand(sequencer, songMicros);
    sequencer::ContinueCommand(sequencer);
}

}  // namespace

int PlaySong(const PlayerOptions& options, int signalPipe) {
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
    MessageInbox inbox;
    std::unique_ptr<sequencer::PlaybackStack> stack =
        assembly::OpenProgramStack(device, [&inbox](int message) { inbox.Post(message); }).stack;
    if (stack == nullptr) return EXIT_REFUSED;  // the device has said why
    sequencer::Sequencer& sequencer = *stack->sequencer;
    sequencer::FilterFlags(sequencer) = options.filterFlags;
    sequencer::SetSongFile(sequencer, file.get());
    RunResult result;
    int signal = 0;
    StatusLine status = StatusLine::ForTerminal(stderr, TitleOf(options.songPath));
    {
        const SignalWatch watch(signalPipe, stack->output.queue, inbox);
        if (options.fromMicros) {
            StartFrom(sequencer, *options.fromMicros);
        } else {
            sequencer::PlayCommand(sequencer);
        }
        result = FollowPlayback(sequencer, inbox, status, watch);

        // A song that played to its end has sounded whole by its "ended": it stops as the window
        // stops one, which silences every channel.
        if (!result.stopped) sequencer::StopCommand(sequencer);
        signal = watch.Signal();
    }
    // The stop is carried out (the silence sent) before the output closes.
    mpu::WaitStopSettled(stack->output.queue);
    status.Show(SongElapsedMicros(sequencer), SongLengthMicros(sequencer));
    status.Finish();
    stack.reset();
    std::fflush(stdout);
    if (signal != 0) return 128 + signal;
    // The device has printed what could not be written.
    if (device::AnyFileOutputFailed()) return EXIT_REFUSED;
    return result.refused ? EXIT_REFUSED : EXIT_PLAYED;
}

}  // namespace player

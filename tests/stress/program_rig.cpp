/*
 * Drives the playback stack through the sequencer's own commands, each run by RunBounded on a
 * thread that is joined before the result is returned. When a command outlasts HangLimit,
 * ForceClose closes the output to free it, and the caller gets false. The rig owns the song file
 * while the sequencer holds a plain pointer to it, so Open and Close stop the worker before the
 * song is freed. Commands need a started rig that has not been closed, since Close destroys the
 * stack they use.
 */
#include "tests/stress/program_rig.h"

#include <condition_variable>
#include <mutex>
#include <thread>

#include "sequencer/playback_control.h"
#include "sequencer/user_messages.h"
#include "song/check_song_file.h"
#include "tests/support/wait_until.h"

namespace stress {

// Keeps the order and any repeats; a message without a name here appears as its decimal number,
// and an empty list gives "".
std::string MessageNames(const std::vector<int>& messages) {
    std::string names;
    for (int message : messages) {
        if (!names.empty()) names += ' ';
        switch (message) {
            case sequencer::UM_PLAYBACK_ENDED:
                names += "ENDED";
                break;
            case sequencer::UM_PLAYBACK_STARTED:
                names += "STARTED";
                break;
            case sequencer::UM_TOO_MANY_TRACKS:
                names += "TOO_MANY_TRACKS";
                break;
            case sequencer::UM_TRACK_COUNT_INVALID:
                names += "TRACK_COUNT_INVALID";
                break;
            case sequencer::UM_BAD_TRACK_HEADER:
                names += "BAD_TRACK_HEADER";
                break;
            case sequencer::UM_BAD_SONG_HEADER:
                names += "BAD_SONG_HEADER";
                break;
            default:
                names += std::to_string(message);
                break;
        }
    }
    return names;
}

SoundingList SoundingOnceSettled(const std::function<SoundingList()>& sounding) {
    SoundingList notes;
    // The wait's own result is not needed: notes keeps the last poll, which is empty on success
    // and holds the notes still sounding on a timeout.
    testsupport::WaitUntil(
        [&] {
            notes = sounding();
            return notes.empty();
        },
        HangLimit);
    return notes;
}

SoundingList SoundingOnceSettled(const testsupport::MessageRecorder& observer) {
    return SoundingOnceSettled([&observer] { return observer.SoundingNotes(); });
}

bool RunBounded(const std::function<void()>& call, std::chrono::milliseconds limit,
                const std::function<void()>& release) {
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        bool finished = false;
    };
    auto shared = std::make_shared<Shared>();
    // Capturing call by reference is sound because the runner is joined before this function
    // returns.
    std::thread runner([&call, shared] {
        call();
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->finished = true;
        }
        shared->done.notify_all();
    });
    bool finished;
    {
        std::unique_lock<std::mutex> lock(shared->mutex);
        // The predicate covers a call that finishes before the wait starts, when the notification
        // has already gone by, as well as spurious wakeups.
        finished = shared->done.wait_for(lock, limit, [&] { return shared->finished; });
    }
    // The result was fixed at the limit, so a call that returns once released still counts as
    // hung. With an empty release the join waits for as long as the call takes.
    if (!finished && release) release();
    runner.join();
    return finished;
}

ProgramRig::ProgramRig() {
    stack_ = sequencer::OpenPlaybackStack(mailbox_.Poster());
    started_ = stack_ != nullptr;
}

ProgramRig::~ProgramRig() {
    if (started_ && !closed_) Close();
}

int ProgramRig::Playing() {
    return sequencer::IsPlaying(*stack_->sequencer) ? 1 : 0;
}

bool ProgramRig::Bounded(const std::function<void()>& call) {
    return RunBounded(call, HangLimit, [this] { ForceClose(); });
}

// Closing the output releases every producer and drain waiter, so a stuck command returns.
void ProgramRig::ForceClose() {
    mpu::CloseOutput(stack_->output);
}

bool ProgramRig::Open(const std::string& path, std::string& refusal, bool* flushed) {
    refusal.clear();
    if (flushed != nullptr) *flushed = false;
    return Bounded([&] {
        sequencer::Sequencer& state = *stack_->sequencer;
        // A song whose last notes still sound is stopped too, and they go.
        const uint64_t stops = stack_->output.queue.stopsRequested.load();
        if (sequencer::IsPlaying(state)) {
            sequencer::StopCommand(state);
            if (flushed != nullptr) *flushed = true;
        } else {
            sequencer::StopWorkerAndWait(state);
            // With nothing playing, a changed stop count is the sign that stopping the worker
            // silenced the output after all.
            if (flushed != nullptr && stack_->output.queue.stopsRequested.load() != stops)
                *flushed = true;
        }
        // The sequencer lets go of the old song before it is freed. If the new file is refused,
        // both are left without a song.
        sequencer::SetSongFile(state, nullptr);
        song_.reset();
        std::unique_ptr<song::SongFile> file = song::SongFile::Open(path);
        const auto showMessage = [&refusal](const std::string& caption, const std::string& text) {
            refusal = caption + ": " + text;
        };
        if (song::CheckSongFile(*file, showMessage) == 0) return;
        song_ = std::move(file);
        sequencer::SetSongFile(state, song_.get());
    });
}

bool ProgramRig::Play() {
    return Bounded([this] { sequencer::PlayCommand(*stack_->sequencer); });
}

bool ProgramRig::Continue() {
    return Bounded([this] { sequencer::ContinueCommand(*stack_->sequencer); });
}

bool ProgramRig::Stop() {
    return Bounded([this] { sequencer::StopCommand(*stack_->sequencer); });
}

bool ProgramRig::Drain() {
    return Bounded([this] { mpu::DrainAndWait(stack_->output.queue); });
}

bool ProgramRig::Close(const std::function<void()>& silenceKeys) {
    if (!started_ || closed_) return true;
    // Set before the steps that may hang, so a later Close or the destructor does not repeat them.
    closed_ = true;
    const bool stopped = Bounded([&] {
        sequencer::StopWorkerAndWait(*stack_->sequencer);
        if (silenceKeys) silenceKeys();
    });
    const bool closed = RunBounded([this] { mpu::CloseOutput(stack_->output); }, HangLimit, {});
    // The stack goes first because its sequencer may still point to the song.
    stack_.reset();
    song_.reset();
    return stopped && closed;
}

}  // namespace stress

// One run of the program without its window: the MPU-401 output (device, queue, output thread)
// and the sequencer, wired as the entry point wires them, over the probed software MPU-401 in
// virtual time. Commands that may block run on a thread of their own and are waited for with a
// limit, so a hang fails the test instead of stalling it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "mpu/mpu_output.h"
#include "sequencer/playback_stack.h"
#include "song/song_file.h"
#include "tests/stress/device_probe.h"
#include "tests/support/message_recorder.h"
#include "tests/support/posted_messages.h"

namespace stress {

using namespace std::chrono_literals;

// Long enough for any step on a loaded machine under a sanitizer; a step that takes this long
// is stuck.
constexpr std::chrono::milliseconds HangLimit = 5s;

// "STARTED ENDED": the names of the user messages, as the corpus lists them.
std::string MessageNames(const std::vector<int>& messages);

// Runs call on a thread of its own and waits at most limit for it. On a hang, release() is
// called (it must unblock the call, e.g. by closing the output) and the thread is joined; the
// result is then false.
bool RunBounded(const std::function<void()>& call, std::chrono::milliseconds limit,
                const std::function<void()>& release);

using SoundingList = std::vector<std::pair<int, int>>;

// What still sounds once the device has played what it was handed. A drain returns when the last
// events have been written to the device, which plays them a moment later on a thread of its own,
// so a check right after a drain waits, up to HangLimit, for the notes to end; what sounds then
// is returned.
SoundingList SoundingOnceSettled(const std::function<SoundingList()>& sounding);
SoundingList SoundingOnceSettled(const testsupport::MessageRecorder& observer);

class ProgramRig {
  public:
    // Opens and starts the output; false from Started() when the device would not open.
    ProgramRig();
    ~ProgramRig();  // closes the program if the test has not
    ProgramRig(const ProgramRig&) = delete;
    ProgramRig& operator=(const ProgramRig&) = delete;

    bool Started() const { return started_; }
    mpu::MpuOutput& Output() { return stack_->output; }
    mpu::EventQueue& Queue() { return stack_->output.queue; }
    sequencer::Sequencer& Sequencer() { return *stack_->sequencer; }
    // The main window's message queue: the workers post, the test reads.
    testsupport::PostedMessages& Messages() { return mailbox_; }
    int Playing();

    // The Open command's steps: the old song is stopped (with the Stop command's silence, which
    // flushes the queue, if it was playing; *flushed says so), then the file is checked. The
    // refusal is "Caption: text", or "" when the file was accepted. False when the command hung.
    bool Open(const std::string& path, std::string& refusal, bool* flushed = nullptr);
    bool Play();
    bool Continue();
    bool Stop();
    // Queues a drain marker and waits until the output thread has reached it.
    bool Drain();
    // The window closes: a running worker is stopped and waited for, silenceKeys runs (the
    // keyboard's note-offs), then the output is closed.
    bool Close(const std::function<void()>& silenceKeys = {});
    bool Closed() const { return closed_; }
    // Any other step on the main thread that may block (queuing keyboard notes).
    bool Run(const std::function<void()>& call) { return Bounded(call); }

  private:
    bool Bounded(const std::function<void()>& call);
    void ForceClose();

    testsupport::PostedMessages mailbox_;  // outlives the stack, whose workers post to it
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    std::unique_ptr<song::SongFile> song_;
    bool started_ = false;
    bool closed_ = false;
};

}  // namespace stress

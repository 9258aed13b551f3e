/*
 * Plays a song through the program's stack with the null output and counts the plays that end. The
 * stack's hook raises ended_ under mutex_, Play sets target_ one above that count, and both waits
 * sleep on changed_ until the count reaches it. Play needs a stack that opened.
 */
#include "virtual_playback.h"

#include <utility>

#include "assembly/program_stack.h"
#include "sequencer/user_messages.h"

namespace bench {

VirtualPlayback::VirtualPlayback(const std::string& songPath,
                                 std::shared_ptr<device::MidiOutput> observer, bool virtualTime) {
    device::DeviceOptions options;
    options.output.kind = device::OutputKind::None;
    options.virtualTime = virtualTime;
    options.observer = std::move(observer);
    stack_ = assembly::OpenProgramStack(options, [this](int message) {
                 if (message != sequencer::UM_PLAYBACK_ENDED) return;
                 std::lock_guard<std::mutex> lock(mutex_);
                 ++ended_;
                 changed_.notify_all();
             }).stack;
    if (stack_ == nullptr) return;
    file_ = song::SongFile::Open(songPath);
    sequencer::SetSongFile(*stack_->sequencer, file_.get());
}

VirtualPlayback::~VirtualPlayback() {
    // Left to themselves, members go in reverse order of declaration: the mutex and file_ before
    // stack_, whose hook still locks that mutex.
    Close();
}

void VirtualPlayback::Close() {
    stack_.reset();
    file_.reset();
}

void VirtualPlayback::Play() {
    {
        // Set before the play starts, so that its end cannot be counted before the target is.
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = ended_ + 1;
    }
    // Called with mutex_ released, since the hook takes the same mutex.
    sequencer::PlayCommand(*stack_->sequencer);
}

void VirtualPlayback::WaitForEnd() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return Ended(); });
}

bool VirtualPlayback::WaitForEnd(std::chrono::milliseconds slice) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, slice, [&] { return Ended(); });
}

}  // namespace bench

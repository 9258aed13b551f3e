#include "virtual_playback.h"

#include <utility>

#include "sequencer/user_messages.h"

namespace bench {

VirtualPlayback::VirtualPlayback(const std::string& songPath,
                                 std::shared_ptr<device::MidiObserver> observer, bool virtualTime)
    : output_(std::make_unique<mpu::MpuOutput>()) {
    device::DeviceOptions options;
    options.output = "null";
    options.virtualTime = virtualTime;
    options.observer = std::move(observer);
    device::InstallSoftwareMpu401(options);
    if (!mpu::OpenOutput(*output_)) return;  // OpenOutput leaves nothing behind to close
    mpu::StartOutput(*output_);
    sequencer_ = sequencer::CreateSequencer(output_->queue, [this](int message) {
        if (message != sequencer::UM_PLAYBACK_ENDED) return;
        std::lock_guard<std::mutex> lock(mutex_);
        ++ended_;
        changed_.notify_all();
    });
    file_ = song::SongFile::Open(songPath);
    sequencer::SetSongFile(*sequencer_, file_.get());
}

VirtualPlayback::~VirtualPlayback() {
    Close();
}

void VirtualPlayback::Close() {
    if (sequencer_ != nullptr) {
        sequencer::DestroySequencer(sequencer_);
        sequencer_ = nullptr;
        mpu::CloseOutput(*output_);
    }
    file_.reset();
}

void VirtualPlayback::Play() {
    {
        // Set before the play starts, so that its end cannot be counted before the target is.
        std::lock_guard<std::mutex> lock(mutex_);
        target_ = ended_ + 1;
    }
    sequencer::PlayCommand(*sequencer_);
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

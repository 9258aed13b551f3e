// A song file played as quenbry-play --virtual-time plays it: the sequencer, the event queue, the
// output thread and the software MPU-401 with the null output, with time jumping to the next due
// event, so a benchmark measures the whole path and never waits for the music. With virtualTime
// false the same rig plays on the real clock, as the program does.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "device/midi_output.h"
#include "sequencer/playback_stack.h"
#include "song/song_file.h"

namespace bench {

class VirtualPlayback {
  public:
    // Installs the device (replacing whatever was installed) and opens the output and the song;
    // Opened() says whether the device opened. The observer, when given, sees every message played.
    explicit VirtualPlayback(const std::string& songPath,
                             std::shared_ptr<device::MidiOutput> observer = nullptr,
                             bool virtualTime = true);
    ~VirtualPlayback();
    // The sequencer's hook points at this object from other threads.
    VirtualPlayback(const VirtualPlayback&) = delete;
    VirtualPlayback& operator=(const VirtualPlayback&) = delete;

    bool Opened() const { return stack_ != nullptr; }

    // Starts one play from the top and returns at once.
    void Play();
    // Until the play that Play() started has ended.
    void WaitForEnd();
    // At most one slice of the wait, so that a caller can look around between slices; true once
    // the play has ended.
    bool WaitForEnd(std::chrono::milliseconds slice);

    // The queue the sequencer fills and the output thread empties.
    mpu::EventQueue& Queue() { return stack_->output.queue; }

    // Ends the sequencer, the output and the song now rather than at destruction, for callers
    // that need the song file closed first. Idempotent.
    void Close();

  private:
    bool Ended() const { return ended_ >= target_; }  // under mutex_

    std::unique_ptr<sequencer::PlaybackStack> stack_;
    std::unique_ptr<song::SongFile> file_;
    std::mutex mutex_;
    std::condition_variable changed_;
    int ended_ = 0;   // plays ended so far
    int target_ = 0;  // the count at which the current play has ended
};

}  // namespace bench

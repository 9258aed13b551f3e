// A song's end on the real clock, through the event queue, the output thread and the software
// MPU-401 (null output): the end is announced once the song's last event has sounded, not when
// it has been handed to the device, which holds it until its time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/software_output.h"

namespace {

using smf::Bytes;
using smf::operator+;
using namespace std::chrono_literals;

// 60 bpm, division 96: one note held 3 s (288 ticks: a timing overflow, then 48 clocks).
Bytes OneLongNote() {
    const Bytes track = Bytes{0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40, 0x00, 0x90, 0x3C, 0x64} +
                        smf::VarLen(288) + Bytes{0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    return smf::File(smf::Header(0, 1, 96), {track});
}

// When, on the device's clock, the worker posted each message.
class TimedPosts {
  public:
    explicit TimedPosts(const platform::Clock& clock) : clock_(clock) {}
    sequencer::PostUserMessage Poster() {
        return [this](int message) {
            std::lock_guard<std::mutex> lock(mutex_);
            posts_.push_back({message, clock_.Now()});
            changed_.notify_all();
        };
    }
    // The time of the first post of message; false after the timeout.
    bool WaitFor(int message, double& at, std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, timeout, [&] {
            for (const auto& [posted, when] : posts_) {
                if (posted != message) continue;
                at = when;
                return true;
            }
            return false;
        });
    }

  private:
    const platform::Clock& clock_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::pair<int, double>> posts_;
};

TEST(RealClockEnd, ASongEndsOnceItsLastNoteHasSoundedNotWhenItWasHandedOver) {
    testsupport::SoftwareOutput rig(testsupport::ClockKind::Real);
    ASSERT_TRUE(rig.Opened());
    sequencer::EventQueueTarget target(rig.Queue());
    TimedPosts posts(rig.Clock());
    sequencer::SequencerPtr sequencer = sequencer::CreateSequencer(target, posts.Poster());
    const std::unique_ptr<song::SongFile> file = song::SongFile::FromBytes(OneLongNote());
    sequencer::SetSongFile(*sequencer, file.get());
    ASSERT_EQ(sequencer::WaitForLength(*sequencer), 3000000);

    sequencer::PlayCommand(*sequencer);
    double ended = 0;
    ASSERT_TRUE(posts.WaitFor(sequencer::UM_PLAYBACK_ENDED, ended, 10s));
    const std::vector<testsupport::TimedMidiMessage> heard = rig.Heard().Messages();
    auto heardNote = [&heard](bool on) {
        return std::find_if(heard.begin(), heard.end(), [on](const auto& message) {
            return message.bytes.size() == 3 && message.bytes[0] == 0x90 &&
                   (message.bytes[2] != 0) == on;
        });
    };
    const auto noteOn = heardNote(true);
    const auto noteOff = heardNote(false);
    ASSERT_TRUE(noteOn != heard.end());
    ASSERT_TRUE(noteOff != heard.end()) << "the note had not ended by the end";
    EXPECT_NEAR(noteOff->seconds - noteOn->seconds, 3.0, 1e-6);
    EXPECT_GE(ended, noteOff->at) << "the note was still sounding at the end";
    EXPECT_GE(ended - noteOn->seconds, 3.0);
    EXPECT_FALSE(sequencer::IsPlaying(*sequencer));
    EXPECT_EQ(sequencer::ElapsedMicros(*sequencer), 3000000);
    sequencer::StopWorkerAndWait(*sequencer);
}

}  // namespace

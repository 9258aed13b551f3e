// The Play, Stop and Continue commands with real worker threads, into a recording target that
// can hold the worker at a chosen point. Every wait of the test is bounded.
#include "sequencer/playback_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sequencer/playback_control.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/sequencer/recording_target.h"
#include "tests/support/posted_messages.h"
#include "tests/support/wait_until.h"

namespace {

using smf::Bytes;
using Entries = std::vector<std::string>;
using namespace sequencer;
using namespace std::chrono_literals;

constexpr auto Limit = 5s;

// Something one thread waits for and another makes true.
class Signal {
  public:
    void Set() {
        std::lock_guard<std::mutex> lock(mutex_);
        set_ = true;
        changed_.notify_all();
    }
    bool WaitSet() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, Limit, [this] { return set_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool set_ = false;
};

class Commands : public testing::Test {
  protected:
    testing_support::RecordingTarget target;
    testsupport::PostedMessages posted;
    SequencerPtr sequencer = CreateSequencer(target, posted.Poster());
    // Four notes on one track, 16 ticks apart.
    std::unique_ptr<song::SongFile> file = song::SongFile::FromBytes(
        smf::File(smf::Header(0, 1, 96), {{0x00, 0x90, 0x3C, 0x64, 0x10, 0x90, 0x3E, 0x64, 0x10,
                                           0x90, 0x40, 0x64, 0x10, 0x90, 0x41, 0x64}}));

    void SetUp() override { SetSongFile(*sequencer, file.get()); }
    void TearDown() override { StopWorkerAndWait(*sequencer); }

    bool WaitForPosts(size_t count) { return posted.WaitForCount(count, Limit); }
    std::vector<int> Posted() { return posted.Messages(); }
    // Holds the worker after its first timed entry until Stop has cleared Playing.
    void HoldAfterFirstEntry(Signal& held) {
        target.afterTimedEntry = [this, &held](int count) {
            if (count != 1) return;
            held.Set();
            testsupport::WaitUntil([this] { return Playing(*sequencer) == 0; }, Limit);
        };
    }
};

TEST_F(Commands, PlayRunsTheSongOnAWorkerAndReportsItsStartAndEnd) {
    PlayCommand(*sequencer);
    ASSERT_TRUE(WaitForPosts(2));
    EXPECT_EQ(Posted(), (std::vector<int>{UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED}));
    StopWorkerAndWait(*sequencer);
    EXPECT_EQ(target.Timed().size(), 4u);
    EXPECT_EQ(SongEnded(*sequencer), 1);
    EXPECT_EQ(Playing(*sequencer), 0);
}

TEST_F(Commands, StopFlushesWithoutWaitingForWhatWasQueuedThenSilencesAndContinueResumes) {
    Signal held;
    HoldAfterFirstEntry(held);
    PlayCommand(*sequencer);
    ASSERT_TRUE(held.WaitSet());
    StopCommand(*sequencer);
    // The first flush frees a worker waiting for room; the second takes what it queued last.
    EXPECT_EQ(target.Entries(), (Entries{"cmd c4", "cmd e0 78", "0: 90 3c 64", "flush", "flush",
                                         "sustain off", "all notes off"}));
    EXPECT_EQ(SongEnded(*sequencer), 0);

    target.afterTimedEntry = nullptr;
    target.Clear();
    ContinueCommand(*sequencer);
    ASSERT_TRUE(WaitForPosts(4));
    StopWorkerAndWait(*sequencer);
    EXPECT_EQ(target.Entries(), (Entries{"16: 90 3e 64", "16: 90 40 64", "16: 90 41 64", "drain"}));
    EXPECT_EQ(SongEnded(*sequencer), 1);
    EXPECT_EQ(Posted(), (std::vector<int>{UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED,
                                          UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED}));
}

TEST_F(Commands, PlayWhileASongIsPlayingDoesNothing) {
    Signal held;
    HoldAfterFirstEntry(held);
    PlayCommand(*sequencer);
    ASSERT_TRUE(held.WaitSet());
    PlayCommand(*sequencer);
    ContinueCommand(*sequencer);
    StopCommand(*sequencer);
    EXPECT_EQ(Posted(), (std::vector<int>{UM_PLAYBACK_STARTED, UM_PLAYBACK_ENDED}));
}

TEST_F(Commands, PlayCutsTheLastEntriesOfTheSongBeforeAndStartsAfresh) {
    Signal draining, released;
    target.whileDraining = [&] {
        if (target.Entries().size() > 8) return;  // only the first run is held
        draining.Set();
        released.WaitSet();  // the flush releases a real drain; here the test does
    };
    PlayCommand(*sequencer);
    ASSERT_TRUE(draining.WaitSet());
    ASSERT_EQ(Playing(*sequencer), 0);  // the merge has ended; Play is offered again
    std::thread release([&] {
        EXPECT_TRUE(testsupport::WaitUntil([&] { return target.Entries().size() >= 8; }, Limit));
        released.Set();
    });
    PlayCommand(*sequencer);
    release.join();
    ASSERT_TRUE(WaitForPosts(4));
    StopWorkerAndWait(*sequencer);
    const Entries entries = target.Entries();
    ASSERT_GE(entries.size(), 11u);
    EXPECT_EQ(Entries(entries.begin() + 6, entries.begin() + 11),
              (Entries{"drain", "flush", "flush", "sustain off", "all notes off"}));
    EXPECT_EQ(entries[11], "cmd c4");
}

}  // namespace

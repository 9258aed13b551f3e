// The File menu's playback items through the whole state table, with the real sequencer and
// device behind the commands: start, open, play, stop, continue, end of song, bad file.
#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QTest>

#include "sequencer/user_messages.h"
#include "shell/command_ids.h"
#include "tests/commands/command_fixture.h"

namespace commandstest {
namespace {

using shell::PlaybackItems;
using smf::operator+;

// The flags stand in menu order: Play, Stop, Continue. The checks do not abort, so one call
// reports all the items that differ.
void ExpectItems(const PlaybackItems& shown, bool play, bool stop, bool resume) {
    EXPECT_EQ(shown.play, play);
    EXPECT_EQ(shown.stop, stop);
    EXPECT_EQ(shown.resume, resume);
}

class PlaybackStateTest : public CommandTest {
  protected:
    // Plays the long song and waits until its tracks are loaded and it plays.
    void StartLongSong() {
        OpenThroughDialog(WriteFile("long.mid", HeldNoteSong(4000)));
        // The count is taken before the command, so that the wait looks past messages from an
        // earlier run. Without it, a start already on the list could satisfy the wait at once.
        const size_t from = handled_.size();
        Choose(shell::IDM_PLAY);
        ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED, from));
    }
    void StopAndWaitForEnd() {
        const size_t from = handled_.size();
        Choose(shell::IDM_STOP);
        // A failed ASSERT in a helper leaves the helper, not the test that called it, so the
        // caller's later checks still run and may fail as well.
        ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_ENDED, from));
    }
    bool Silent() {
        // Polls instead of looking once, since the release of a held note may reach the observer a
        // little after the command returns.
        return WaitUntil([this] { return observer_->SoundingNotes().empty(); });
    }
};

TEST_F(PlaybackStateTest, AtStartOnlyOpenOptionsAndHelpAreEnabled) {
    ExpectItems(FileMenuItems(), false, false, false);
    for (int id : {shell::IDM_OPEN, shell::IDM_VELOCITY, shell::IDM_FILTERS, shell::IDM_WELCOME,
                   shell::IDM_HELP_FOR_HELP, shell::IDM_KEYS_HELP, shell::IDM_HELP_INDEX,
                   shell::IDM_ABOUT}) {
        EXPECT_TRUE(Action(id)->isEnabled()) << id;
    }
}

TEST_F(PlaybackStateTest, AGoodOpenOffersPlayButNotContinue) {
    OpenThroughDialog(WriteFile("song.mid", ShortSong()));
    ExpectItems(FileMenuItems(), true, false, false);
}

TEST_F(PlaybackStateTest, WhilePlayingOnlyStopIsOfferedAndTheLedGoesGreenThenRed) {
    StartLongSong();
    ExpectItems(FileMenuItems(), false, true, false);
    // The whole list is compared, so an extra or repeated change fails too: 2 is green while the
    // song starts, then 1 is red once it plays.
    EXPECT_EQ(leds_, (std::vector<int>{2, 1}));
}

TEST_F(PlaybackStateTest, StopBeforeTheEndOffersPlayAndContinueAndSilences) {
    StartLongSong();
    StopAndWaitForEnd();
    EXPECT_EQ(SongEnded(), 0);
    ExpectItems(FileMenuItems(), true, false, true);
    EXPECT_EQ(leds_.at(2), 0);  // set by Stop itself
    EXPECT_TRUE(Silent());
}

TEST_F(PlaybackStateTest, ContinueResumesWithTheLedRedAtOnce) {
    StartLongSong();
    StopAndWaitForEnd();
    const size_t notesBefore = observer_->Messages().size();
    // Emptied so that the first entry is the one made by Continue, not the green of the earlier
    // start.
    leds_.clear();
    const size_t from = handled_.size();
    Choose(shell::IDM_CONTINUE);
    // Checked before any wait: the light must change inside the command itself, not when the start
    // message arrives.
    ASSERT_FALSE(leds_.empty());
    EXPECT_EQ(leds_.front(), 1);
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED, from));
    ExpectItems(FileMenuItems(), false, true, false);
    // More than ten new messages show that the song really goes on, where the start message alone
    // would not.
    EXPECT_TRUE(WaitUntil([&] { return observer_->Messages().size() > notesBefore + 10; }));
}

TEST_F(PlaybackStateTest, ASongPlayedToItsEndOffersOnlyPlay) {
    OpenThroughDialog(WriteFile("song.mid", ShortSong()));
    Choose(shell::IDM_PLAY);
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_ENDED));
    // The end message alone is not enough; the items are checked after the worker has finished as
    // well.
    ASSERT_TRUE(WorkerFinished());
    ExpectItems(FileMenuItems(), true, false, false);
    EXPECT_EQ(leds_, (std::vector<int>{2, 1, 0}));
}

TEST_F(PlaybackStateTest, ABadFileClosesTheSongAndOffersNothingToPlay) {
    OpenThroughDialog(WriteFile("song.mid", ShortSong()));
    OpenThroughDialog(WriteFile("notes.txt", {'h', 'e', 'l', 'l', 'o'}), true);
    EXPECT_EQ(state_.songFile, nullptr);
    ExpectItems(FileMenuItems(), false, false, false);
}

TEST_F(PlaybackStateTest, OpeningAnotherFileStopsAndSilencesTheSongAndEndsIt) {
    StartLongSong();
    OpenThroughDialog(WriteFile("short.mid", ShortSong()));
    // No wait comes before this check, so the old song must have stopped by the time Open returns.
    EXPECT_EQ(Playing(), 0);
    EXPECT_TRUE(Silent()) << "the held note of the first song still sounds";
    // Continue would resume the first song's tracks; only Play is offered for the new one.
    ExpectItems(FileMenuItems(), true, false, false);
}

// The accelerator table continues on Ctrl+C and the menu's hint says ^R: both keys continue.
class ContinueKeyTest : public PlaybackStateTest, public ::testing::WithParamInterface<int> {};

TEST_P(ContinueKeyTest, ContinuesEvenFromTheChannelField) {
    StartLongSong();
    StopAndWaitForEnd();
    // A text field takes Ctrl+C as copy; the accelerator must still reach Continue.
    auto* spin = new QSpinBox(frame_.get());
    frame_->setCentralWidget(spin);
    // A window's shortcuts answer only while it is the active one, which the offscreen platform
    // makes it only when asked; a dialog of the test before may have been.
    QApplication::setActiveWindow(frame_.get());
    spin->setFocus();
    ASSERT_TRUE(WaitUntil([&] {
        return QApplication::activeWindow() == frame_.get() && spin->hasFocus();
    })) << "the window did not take the keys";
    const size_t from = handled_.size();
    QTest::keyClick(spin, static_cast<Qt::Key>(GetParam()), Qt::ControlModifier);
    EXPECT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED, from));
    EXPECT_EQ(Playing(), 1);
}

INSTANTIATE_TEST_SUITE_P(Keys, ContinueKeyTest, ::testing::Values(Qt::Key_C, Qt::Key_R),
                         [](const ::testing::TestParamInfo<int>& testCase) {
                             return std::string(testCase.param == Qt::Key_C ? "CtrlC" : "CtrlR");
                         });

TEST_F(PlaybackStateTest, AcceleratorsPlayAndStop) {
    OpenThroughDialog(WriteFile("long.mid", HeldNoteSong(4000)));
    QTest::keyClick(frame_.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_STARTED));
    EXPECT_EQ(Playing(), 1);
    QTest::keyClick(frame_.get(), Qt::Key_S, Qt::ControlModifier);
    // Read straight after the key, without waiting for the end message: Stop must clear the
    // playing state and turn the light off by itself.
    EXPECT_EQ(Playing(), 0);
    EXPECT_EQ(leds_.back(), 0);
}

TEST_F(PlaybackStateTest, PlayAndContinueWithoutASongDoNothing) {
    QTest::keyClick(frame_.get(), Qt::Key_P, Qt::ControlModifier);
    QTest::keyClick(frame_.get(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(FlushMessages());
    EXPECT_TRUE(handled_.empty());
    EXPECT_TRUE(leds_.empty());
}

TEST_F(PlaybackStateTest, PlayWhilePlayingStartsNoSecondWorker) {
    StartLongSong();
    QTest::keyClick(frame_.get(), Qt::Key_P, Qt::ControlModifier);
    EXPECT_EQ(leds_, (std::vector<int>{2, 1}));
    StopAndWaitForEnd();
    ASSERT_TRUE(FlushMessages());
    // A second worker would have started, and ended, with messages of its own.
    EXPECT_EQ(std::count(handled_.begin(), handled_.end(), sequencer::UM_PLAYBACK_STARTED), 1);
    EXPECT_EQ(std::count(handled_.begin(), handled_.end(), sequencer::UM_PLAYBACK_ENDED), 1);
    EXPECT_EQ(std::count(leds_.begin(), leds_.end(), 2), 1) << "Play set the LED green again";
}

}  // namespace
}  // namespace commandstest

namespace commandstest {
namespace {

TEST_F(PlaybackStateTest, ABadTrackHeaderEndsPlaybackAndOffersPlayAgain) {
    // The file header is valid and announces one track, so Open accepts the file. The chunk that
    // follows is tagged XTrk where a track needs MTrk, which shows up only when Play reads the
    // tracks.
    const smf::Bytes broken = smf::Header(0, 1, 96) + smf::Tag("XTrk") + smf::BigEndian32(0);
    OpenThroughDialog(WriteFile("broken.mid", broken));
    // Queued after the file is open, so that it is there for a box that Play brings up.
    modal_.CloseNextBox();
    Choose(shell::IDM_PLAY);
    ASSERT_TRUE(WaitForMessage(sequencer::UM_PLAYBACK_ENDED));
    ASSERT_TRUE(WorkerFinished());
    ExpectItems(FileMenuItems(), true, false, false);
}

}  // namespace
}  // namespace commandstest

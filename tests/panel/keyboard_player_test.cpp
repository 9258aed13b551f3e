// Playing the keyboard with the mouse: the exact entries each press, glide and release puts in
// the event queue. No output thread runs, so the queue keeps what was queued, in order. The
// client is 500 x 300 with a 16-pixel line: keys below y 268; in the lower part (y < 117.25)
// white ordinal n spans x 10.08 n .. 10.08 (n + 1).
#include "panel/keyboard_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

#include "live/live_notes.h"
#include "mpu/event_queue.h"
#include "panel/keyboard_layout.h"
#include "sequencer/playback_control.h"
#include "tests/panel/lane_entries.h"

namespace {

using namespace panel;
using Entry = std::vector<int>;  // timing byte, then the MIDI message

Entry NoteOn(int note, int velocity = 127, int channel = 0) {
    return {0, 0x90 | channel, note, velocity};
}
Entry NoteOff(int note, int channel = 0) {
    return {0, 0x90 | channel, note, 0};
}

// Lower-part positions of white keys, by ordinal: 0 C 24, 1 D 26, 2 E 28, 3 F 29, 4 G 31.
constexpr int LowY = 50;
int WhiteX(int ordinal) {
    return ordinal * 10 + 5;
}
constexpr int BandY = 280;

class Playing : public testing::Test {
  protected:
    std::unique_ptr<mpu::EventQueue> queue = std::make_unique<mpu::EventQueue>();
    int32_t velocity = 127;
    std::atomic<uint16_t> filter{0};
    live::LiveNotes live{queue.get()};
    KeyOptions options;
    PanelOutput output{queue.get(), &velocity, &filter, &live, &options};
    KeyboardState state;
    const PanelLayout layout = ComputeLayout(500, 300, FontMetrics{16, 13});
    const KeyboardGeometry geometry{layout.keyboardHeight, layout.keyUnit};

    std::vector<Entry> Queued() const { return paneltest::LaneEntries(*queue); }

    void Press(int x, int y) { Button1Down(state, output, geometry, x, y); }
    void Move(int x, int y) { MouseMove(state, output, geometry, x, y); }
    void Release(int x, int y) { Button1Up(state, output, geometry, x, y); }
    void Hold() { Button2Down(state); }
    void Unhold() { Button2Up(state, output); }
};

TEST_F(Playing, PressAndReleaseOnOneKeyQueuesNoteOnThenNoteOffWithTimingZero) {
    for (const int v : {127, 64, 0}) {
        queue = std::make_unique<mpu::EventQueue>();
        output.queue = queue.get();
        live.SetQueue(queue.get());
        velocity = v;
        Press(6, 200);  // key 1
        Release(6, 200);
        // Velocity 0 makes the note-on itself a note-off: nothing sounds.
        EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOn(25, v), NoteOff(25)})) << "velocity " << v;
        EXPECT_EQ(state.keys[1].pressed, 0);
    }
}

TEST_F(Playing, APressOnTheBandSoundsNothingAndADragIntoTheKeysFirstEndsTheCurrentKey) {
    Press(WhiteX(1), BandY);
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(state.button1Down);
    Move(WhiteX(1), LowY);  // currentKey still names key 0, which does not sound
    EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOff(24), NoteOn(26)}));
}

TEST_F(Playing, ADragFromTheBandOntoTheKeyCurrentKeyNamesSoundsNothing) {
    Press(WhiteX(0), BandY);
    Move(WhiteX(0), LowY);
    EXPECT_TRUE(Queued().empty());
}

TEST_F(Playing, DraggingOutQueuesANoteOffAtEveryMoveAndOnlyAnotherKeySoundsAgain) {
    Press(WhiteX(1), LowY);
    Move(WhiteX(1), -5);
    Move(WhiteX(1) + 3, -9);
    Move(WhiteX(1), LowY);  // back onto the same key: nothing
    Move(WhiteX(2), LowY);  // ends key 1 once more on the way
    Release(WhiteX(2), LowY);
    EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOn(26), NoteOff(26), NoteOff(26), NoteOff(26),
                                            NoteOn(28), NoteOff(28)}));
}

TEST_F(Playing, ReleasingOutsideTheKeysSilencesTheCurrentKey) {
    Press(WhiteX(3), LowY);
    Release(WhiteX(3), BandY);
    EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOn(29), NoteOff(29)}));
}

TEST_F(Playing, GlidingWithTheHoldKeepsEveryKeyAndReleasingTheHoldKeepsOnlyTheOneUnderThePointer) {
    Hold();
    Press(WhiteX(0), LowY);
    for (int ordinal = 1; ordinal < 5; ++ordinal) Move(WhiteX(ordinal), LowY);
    EXPECT_EQ(Queued(),
              (std::vector<Entry>{NoteOn(24), NoteOn(26), NoteOn(28), NoteOn(29), NoteOn(31)}));
    Unhold();
    Release(WhiteX(4), LowY);
    const std::vector<Entry> all = Queued();
    EXPECT_EQ(
        std::vector<Entry>(all.begin() + 5, all.end()),
        (std::vector<Entry>{NoteOff(24), NoteOff(26), NoteOff(28), NoteOff(29), NoteOff(31)}));
}

TEST_F(Playing, WithTheHoldAKeyPlayedTwiceSoundsTwiceAndEndsWithOneNoteOff) {
    Hold();
    Press(WhiteX(2), LowY);
    Release(WhiteX(2), LowY);
    EXPECT_EQ(state.keys[4].pressed, 1);
    Press(WhiteX(2), LowY);
    Release(WhiteX(2), LowY);
    Unhold();
    EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOn(28), NoteOn(28), NoteOff(28)}));
    // A second hold finds nothing left to release.
    Hold();
    Unhold();
    EXPECT_EQ(Queued().size(), 3u);
}

TEST_F(Playing, APressOutsideTheWindowDuringTheHoldWaitsForTheDragIntoTheKeys) {
    Hold();
    Press(-20, LowY);
    EXPECT_TRUE(Queued().empty());
    Move(WhiteX(1), LowY);  // holding: key 0 is not ended first
    EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOn(26)}));
}

TEST_F(Playing, ASoundingKeyEndsOnTheChannelItStartedOnAfterTheChannelChanges) {
    Hold();
    Press(WhiteX(0), LowY);  // channel 1
    Release(WhiteX(0), LowY);
    ChannelChanged(state, 5);
    Press(WhiteX(1), LowY);  // channel 5
    Release(WhiteX(1), LowY);
    Press(WhiteX(0), LowY);  // key 0 again, now on channel 5 as well
    Release(WhiteX(0), LowY);
    Unhold();
    EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOn(24), NoteOn(26, 127, 4), NoteOn(24, 127, 4),
                                            NoteOff(24, 0), NoteOff(24, 4), NoteOff(26, 4)}));
}

TEST_F(Playing, AKeyThatDoesNotSoundGetsItsNoteOffOnTheCurrentChannel) {
    ChannelChanged(state, 16);
    Press(WhiteX(0), BandY);
    Move(WhiteX(0) + 10, LowY);  // ends key 0, which never sounded
    EXPECT_EQ(Queued(), (std::vector<Entry>{NoteOff(24, 15), NoteOn(26, 127, 15)}));
}

TEST_F(Playing, ClosingSilencesEveryPressedKeyInAscendingOrder) {
    Hold();
    Press(WhiteX(4), LowY);
    Move(WhiteX(0), LowY);
    Move(WhiteX(2), LowY);
    Release(WhiteX(2), LowY);
    SilenceKeys(state, output);
    const std::vector<Entry> all = Queued();
    EXPECT_EQ(std::vector<Entry>(all.begin() + 3, all.end()),
              (std::vector<Entry>{NoteOff(24), NoteOff(28), NoteOff(31)}));
    SilenceKeys(state, output);  // nothing is pressed any more
    EXPECT_EQ(Queued().size(), 6u);
}

TEST_F(Playing, TheProgramSpinSendsItsValueLessOneOnTheCurrentChannel) {
    ProgramChanged(state, output, 1);
    ProgramChanged(state, output, 128);
    ChannelChanged(state, 3);
    ProgramChanged(state, output, 41);
    EXPECT_EQ(Queued(), (std::vector<Entry>{{0, 0xC0, 0}, {0, 0xC0, 127}, {0, 0xC2, 40}}));
}

TEST_F(Playing, TheFromKeyboardFilterWithholdsProgramChangesAndTheValue) {
    filter = sequencer::FILTER_PROGRAM_FROM_KEYBOARD | sequencer::FILTER_PROGRAM_CHANGE;
    ProgramChanged(state, output, 9);
    EXPECT_TRUE(Queued().empty());
    EXPECT_EQ(state.program, 1);
    filter = sequencer::FILTER_PROGRAM_CHANGE;  // the song's filter leaves the spin alone
    ProgramChanged(state, output, 10);
    EXPECT_EQ(Queued(), (std::vector<Entry>{{0, 0xC0, 9}}));
    EXPECT_EQ(state.program, 10);
}

}  // namespace

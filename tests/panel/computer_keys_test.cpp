// The computer keys as a piano, without a window: which note each key of the two rows plays at
// each octave (named by Qt's key and by the key's position), the octave's range, a release that
// ends the note its press started, the hold, and the velocity from where a key is struck.
#include "panel/computer_keys.h"

#include <QtCore/qnamespace.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "live/live_notes.h"
#include "mpu/event_queue.h"
#include "panel/keyboard_layout.h"
#include "panel/keyboard_player.h"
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

class ComputerKeysTest : public testing::Test {
  protected:
    mpu::EventQueue queue;
    int32_t velocity = 100;
    std::atomic<uint16_t> filter{0};
    live::LiveNotes live{&queue};
    KeyOptions options;
    PanelOutput output{&queue, &velocity, &filter, &live, &options};
    KeyboardState state;
    ComputerKeys keys;

    std::vector<Entry> Sent() const { return paneltest::LaneEntries(queue); }
    // Plays the key as the US layout names it.
    void Down(Qt::Key key) { ComputerKeyDown(keys, state, output, Step(key)); }
    void Up(Qt::Key key) { ComputerKeyUp(keys, state, output, Step(key)); }
    static int Step(Qt::Key key) {
        const ComputerKeyRole role = RoleOfKey(key, 0, false);
        EXPECT_EQ(role.kind, ComputerKeyRole::NOTE) << key;
        return role.step;
    }
};

// Every key of both rows at the lowest, the default and the highest octave, named by Qt's key
// (a US layout) and by its position (the Linux input code + 8 that X11 and Wayland give): a
// German layout's Y, where the US Z is, plays the C.
TEST_F(ComputerKeysTest, EachKeyOfBothRowsPlaysItsNoteAtEachOctave) {
    struct Row {
        Qt::Key key;
        uint32_t position;
        int step;
    };
    const Row rows[] = {
        {Qt::Key_Z, 52, 0},  {Qt::Key_S, 39, 1},  {Qt::Key_X, 53, 2},  {Qt::Key_D, 40, 3},
        {Qt::Key_C, 54, 4},  {Qt::Key_V, 55, 5},  {Qt::Key_G, 42, 6},  {Qt::Key_B, 56, 7},
        {Qt::Key_H, 43, 8},  {Qt::Key_N, 57, 9},  {Qt::Key_J, 44, 10}, {Qt::Key_M, 58, 11},
        {Qt::Key_Q, 24, 12}, {Qt::Key_2, 11, 13}, {Qt::Key_W, 25, 14}, {Qt::Key_3, 12, 15},
        {Qt::Key_E, 26, 16}, {Qt::Key_R, 27, 17}, {Qt::Key_5, 14, 18}, {Qt::Key_T, 28, 19},
        {Qt::Key_6, 15, 20}, {Qt::Key_Y, 29, 21}, {Qt::Key_7, 16, 22}, {Qt::Key_U, 30, 23},
    };
    // How many octave keys are pressed from the default, and the lower row's C then.
    const struct {
        int moves;
        int lowerC;
    } octaves[] = {{-2, 24}, {-5, 24}, {0, 48}, {1, 60}, {3, 84}, {6, 84}};
    for (const auto& octave : octaves) {
        ComputerKeys moved;
        const auto role = RoleOfKey(octave.moves < 0 ? Qt::Key_PageDown : Qt::Key_PageUp, 0, true);
        for (int i = 0; i < std::abs(octave.moves); ++i)
            MoveOctave(moved, role.kind == ComputerKeyRole::OCTAVE_UP ? 1 : -1);
        for (const Row& row : rows) {
            for (const bool byPosition : {false, true}) {
                const ComputerKeyRole found = byPosition ? RoleOfKey(Qt::Key_A, row.position, true)
                                                         : RoleOfKey(row.key, 0, false);
                ASSERT_EQ(found.kind, ComputerKeyRole::NOTE) << row.key << " " << byPosition;
                mpu::EventQueue lane;
                live.SetQueue(&lane);
                ComputerKeys played = moved;
                ComputerKeyDown(played, state, output, found.step);
                EXPECT_EQ(paneltest::LaneEntries(lane),
                          (std::vector<Entry>{NoteOn(octave.lowerC + row.step, 100)}))
                    << "key " << row.key << (byPosition ? " by position" : " by name")
                    << ", octave moved " << octave.moves;
            }
        }
    }
    live.SetQueue(&queue);
    // A position that is no piano key plays nothing, whatever Qt names it; without positions
    // the name counts.
    EXPECT_EQ(RoleOfKey(Qt::Key_Z, 38, true).kind, ComputerKeyRole::NONE);  // the A position
    EXPECT_EQ(RoleOfKey(Qt::Key_A, 0, false).kind, ComputerKeyRole::NONE);
    EXPECT_EQ(RoleOfKey(Qt::Key_Space, 65, true).kind, ComputerKeyRole::HOLD);
    EXPECT_EQ(RoleOfKey(Qt::Key_PageDown, 117, true).kind, ComputerKeyRole::OCTAVE_DOWN);
}

TEST_F(ComputerKeysTest,
       AKeyDownSoundsOnceAndItsReleaseEndsTheNoteItStartedWhereverTheOctaveMoved) {
    Down(Qt::Key_Z);
    Down(Qt::Key_Z);  // down already: a repeat sounds nothing
    ASSERT_TRUE(MoveOctave(keys, 1));
    ChannelChanged(state, 3);
    Down(Qt::Key_X);  // now D4 on channel 3
    Up(Qt::Key_Z);    // ends C3 on channel 1, not C4 on channel 3
    Up(Qt::Key_Z);    // up already
    Up(Qt::Key_X);
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(48, 100), NoteOn(62, 100, 2), NoteOff(48),
                                          NoteOff(62, 2)}));
    EXPECT_FALSE(AnyComputerNoteSounds(keys));
}

TEST_F(ComputerKeysTest, TwoKeysOnOneNoteEndItWhenTheLastIsReleased) {
    Down(Qt::Key_Q);  // C4
    ASSERT_TRUE(MoveOctave(keys, 1));
    Down(Qt::Key_Z);  // C4 again, from the lower row
    Up(Qt::Key_Q);
    EXPECT_EQ(Sent().size(), 2u) << "the other key still holds the note";
    Up(Qt::Key_Z);
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(60, 100), NoteOn(60, 100), NoteOff(60)}));
}

// A note released under either hold sounds on until both are up; a key still down keeps its
// note then, and the window's loss of the keys ends that too.
TEST_F(ComputerKeysTest, TheHoldKeepsReleasedNotesUntilBothHoldsAreUp) {
    state.keyHolding = true;
    state.holding = true;  // mouse button 2 as well
    Down(Qt::Key_C);
    Up(Qt::Key_C);
    Down(Qt::Key_V);
    HoldKeyUp(state, output);
    EXPECT_TRUE(Holding(state)) << "button 2 still holds";
    EXPECT_EQ(Sent().size(), 2u);
    Button2Up(state, output);
    ASSERT_FALSE(Holding(state));
    ReleaseHeldComputerNotes(keys, output);  // as the panel does once neither holds
    EXPECT_EQ(Sent(), (std::vector<Entry>{NoteOn(52, 100), NoteOn(53, 100), NoteOff(52)}))
        << "the key still down (V) sounds on";
    EndComputerKeys(keys, output);
    EXPECT_EQ(Sent().back(), NoteOff(53));
    EXPECT_FALSE(AnyComputerNoteSounds(keys));
}

TEST(ComputerKeyOctave, StaysWithinTheScreenKeyboard) {
    ComputerKeys keys;
    EXPECT_EQ(OctaveBaseNote(keys.octave), 48);
    while (MoveOctave(keys, -1)) {
    }
    EXPECT_EQ(OctaveBaseNote(keys.octave), BaseNote);
    while (MoveOctave(keys, 1)) {
    }
    EXPECT_EQ(OctaveBaseNote(keys.octave) + COMPUTER_KEY_STEPS - 1, 107);
    EXPECT_LE(OctaveBaseNote(keys.octave) + COMPUTER_KEY_STEPS - 1, BaseNote + KEY_COUNT - 1);
}

// Lower on the key is louder: from 1 at the key's top edge to the Velocity setting at its bottom
// edge, truncated; a white key spans the keyboard's height (K = 268 here), a black key its lower
// end (117) to the top.
TEST(StrikeVelocity, GrowsFromTheTopOfTheKeyToItsBottom) {
    struct Case {
        int velocity, y, keyBottom, expected;
    };
    const Case cases[] = {
        {127, 267, 0, 1},      // the top row of a white key
        {127, 268, 0, 1},      // the top edge itself
        {127, 134, 0, 64},     // halfway: 1 + 126 * 134 / 268
        {127, 1, 0, 126},      // the bottom row: 1 + 126 * 267 / 268
        {127, 0, 0, 127},      // the bottom edge
        {127, -5, 0, 127},     // below: no louder than the setting
        {127, 300, 0, 1},      // above: no softer than 1
        {64, 1, 0, 63},        // the setting's range: 1 + 63 * 267 / 268
        {64, 267, 0, 1},       // and its top
        {1, 50, 0, 1},         // a setting of 1 stays 1
        {0, 50, 0, 0},         // velocity 0 stays silent
        {127, 118, 117, 126},  // a black key's lower end
        {127, 192, 117, 64},   // its middle
        {127, 267, 117, 1},    // its top
    };
    for (const Case& c : cases) {
        EXPECT_EQ(StrikeVelocity(c.velocity, c.y, c.keyBottom, 268), c.expected)
            << "velocity " << c.velocity << " at y " << c.y << " on a key from " << c.keyBottom;
    }
}

// The option on, the mouse's notes take their velocity from the height; off, the setting.
TEST_F(ComputerKeysTest, TheMouseStrikesAtTheHeightOnlyWithTheOptionOn) {
    const PanelLayout layout = ComputeLayout(500, 300, FontMetrics{16, 13});
    const KeyboardGeometry geometry{layout.keyboardHeight, layout.keyUnit};
    velocity = 127;
    Button1Down(state, output, geometry, 5, 1);
    Button1Up(state, output, geometry, 5, 1);
    options.strikeVelocity = true;
    Button1Down(state, output, geometry, 5, 1);   // the bottom of key 0
    MouseMove(state, output, geometry, 15, 134);  // glides onto key 2 at half height
    MouseMove(state, output, geometry, 8, 192);   // key 1, black, at its middle
    Button1Up(state, output, geometry, 8, 192);
    EXPECT_EQ(Sent(),
              (std::vector<Entry>{NoteOn(24), NoteOff(24), NoteOn(24, 126), NoteOff(24),
                                  NoteOn(26, 64), NoteOff(26), NoteOn(25, 64), NoteOff(25)}));
}

}  // namespace

// Playing the keyboard with the mouse: button 1 sounds the key under the pointer and glides from
// key to key, button 2 holds the notes, and the channel and program spin buttons. Plain state and
// functions; positions in client coordinates with the origin bottom-left and y up. Every note and
// program change is played live (LiveNotes), which sends it to the device's lane at once. Main
// thread only.
#pragma once

#include <atomic>
#include <cstdint>

#include "panel/key_options.h"
#include "panel/keyboard_layout.h"

namespace live {
class LiveNotes;
}
namespace mpu {
struct EventQueue;
}

namespace panel {

// Where the panel's messages go and the settings they read. The settings are read at each use,
// so a change in the option dialogs takes effect at the next note.
struct PanelOutput {
    mpu::EventQueue* queue = nullptr;                    // whose sounding keys light the keys
    const int32_t* velocity = nullptr;                   // Velocity, 0..127
    const std::atomic<uint16_t>* filterFlags = nullptr;  // FilterFlags
    live::LiveNotes* live = nullptr;                     // where the notes go; null: nowhere
    const KeyOptions* options = nullptr;                 // null: the defaults
};

struct KeyboardState {
    KeyTable keys = MakeKeyTable();
    int channel = 1;     // 1..16 as the spin button shows it
    int program = 1;     // 1..128 as the spin button shows it
    int currentKey = 0;  // the key button 1 sounded last
    bool button1Down = false;
    bool holding = false;     // button 2 is down
    bool keyHolding = false;  // the computer's hold key (Space) is down
};

// Either hold keeps the notes: button 2 and the hold key may be down at once, and the notes go
// on until both are up.
inline bool Holding(const KeyboardState& state) {
    return state.holding || state.keyHolding;
}

// The velocity of a key struck at height y with the strike option on: from 1 at the key's top
// edge (the keyboard's top, K) to velocity at its bottom edge (keyBottom: 0 for a white key, the
// black key's lower end for a black one), as a key bed is louder the deeper it is struck.
// Truncated toward zero; velocity 0 stays 0.
int StrikeVelocity(int velocity, int y, int keyBottom, int keyboardHeight);

struct KeyboardGeometry {
    int keyboardHeight;  // K
    float keyUnit;       // U
};

// Button 1 pressed at (x, y): sounds the key there, if the press is on the keys.
void Button1Down(KeyboardState& state, const PanelOutput& output, const KeyboardGeometry& geometry,
                 int x, int y);
// Pointer moved: glides while button 1 is down.
void MouseMove(KeyboardState& state, const PanelOutput& output, const KeyboardGeometry& geometry,
               int x, int y);
// Button 1 released: silences the key unless holding.
void Button1Up(KeyboardState& state, const PanelOutput& output, const KeyboardGeometry& geometry,
               int x, int y);
// Button 2 pressed: holding starts.
void Button2Down(KeyboardState& state);
// Button 2 released: holding ends, and unless the hold key still holds, ReleaseHeldKeys runs.
void Button2Up(KeyboardState& state, const PanelOutput& output);
// The hold key released: as Button2Up, the other way round.
void HoldKeyUp(KeyboardState& state, const PanelOutput& output);

// The window has lost the mouse (a modal window opened, the pointer grab went elsewhere, the
// window was hidden, minimised or lost the focus): the button-up messages will never come, so
// button 1 and the hold of button 2 end here and every pressed key is silenced. Returns whether
// the hold of button 2 was on.
bool LoseMouse(KeyboardState& state, const PanelOutput& output);

// Silences every pressed key but the one button 1 still sounds.
void ReleaseHeldKeys(KeyboardState& state, const PanelOutput& output);
// Silences every pressed key (the window closes).
void SilenceKeys(KeyboardState& state, const PanelOutput& output);

// The channel spin button shows value: later notes use it (a sounding key still ends on the
// channel it started on).
void ChannelChanged(KeyboardState& state, int value);
// The program spin button shows value: sends the program change unless the program filter bit
// for the keyboard is set, in which case the value is not even taken.
void ProgramChanged(KeyboardState& state, const PanelOutput& output, int value);

}  // namespace panel

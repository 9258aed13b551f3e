// The computer keyboard as a piano: two rows of keys, each an octave of white and black keys as
// on a piano's key bed, the octave moved down and up by two keys, and Space as the hold (as mouse
// button 2). A held key sounds once, however long the system repeats it, and its release ends the
// note its press started, wherever the octave or the channel has moved since. Plain state and
// functions over the keyboard's; main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "panel/keyboard_player.h"

namespace panel {

// What a key of the computer keyboard does on the piano.
struct ComputerKeyRole {
    enum Kind : uint8_t { NONE, NOTE, OCTAVE_DOWN, OCTAVE_UP, HOLD } kind = NONE;
    int step = 0;  // NOTE: semitones above the lower row's C, 0..23
};

// Physical key positions are read from the scan code where the window system gives the Linux
// input code plus 8 (X11 and Wayland), so the rows stay where they are on any layout; elsewhere,
// and for a scan code that is no piano key, the key as a US layout names it (Qt::Key). The
// octave keys (Page Down, Page Up) and Space are taken by their Qt::Key on every layout.
//   lower row  Z S X D C V G B H N J M  ->  C C# D D# E F F# G G# A A# B
//   upper row  Q 2 W 3 E R 5 T 6 Y 7 U  ->  the same an octave higher
ComputerKeyRole RoleOfKey(int qtKey, uint32_t scanCode, bool scanCodesArePositions);

constexpr int COMPUTER_KEY_STEPS = 24;
// The lower row's C: 24 (C1) .. 84 (C6), so both rows stay on the screen keyboard (24..108).
constexpr int LOWEST_OCTAVE = 1;
constexpr int HIGHEST_OCTAVE = 6;
constexpr int DEFAULT_OCTAVE = 3;  // the lower row from C3 (48), the upper from middle C (60)
inline int OctaveBaseNote(int octave) {
    return 12 * (octave + 1);
}

struct ComputerKeys {
    int octave = DEFAULT_OCTAVE;
    struct Started {
        int channel;  // 0..15
        int note;
    };
    // Per step: the note its key's press started, while the key is down.
    std::array<std::optional<Started>, COMPUTER_KEY_STEPS> down{};
    // The notes the computer keys sound (bit n: channel n), down or held after their release.
    std::array<uint16_t, 128> sounding{};
};

// A press of the step's key: its note on the keyboard's channel at the Velocity setting, unless
// the key is down already (a repeat).
void ComputerKeyDown(ComputerKeys& keys, const KeyboardState& state, const PanelOutput& output,
                     int step);
// Its release: the note it started ends, unless a hold is on or another key down sounds it.
void ComputerKeyUp(ComputerKeys& keys, const KeyboardState& state, const PanelOutput& output,
                   int step);
// Moves the octave one down or up within its range; keys down keep their notes. Returns whether
// it moved.
bool MoveOctave(ComputerKeys& keys, int by);
// The holds have ended: every note the computer keys sound whose key is up ends.
void ReleaseHeldComputerNotes(ComputerKeys& keys, const PanelOutput& output);
// Every computer-key note ends at once and every key counts as up (the window lost the focus,
// the option was turned off, the window closes).
void EndComputerKeys(ComputerKeys& keys, const PanelOutput& output);
bool AnyComputerNoteSounds(const ComputerKeys& keys);

}  // namespace panel

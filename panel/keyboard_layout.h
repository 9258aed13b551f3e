// The keyboard panel's geometry: the 85-key table, the paint order, and the layout of the
// control band and the keys for a client size and font.
//
// Coordinates here have their origin at the bottom-left corner of the client area with y
// growing upwards; the Qt widget converts once at its edge. Every floating-point result that
// becomes a pixel is truncated toward zero. The constants are the decimal numbers as written
// (0.5833 is not 7/12): the key positions depend on them to the pixel.
#pragma once

#include <array>
#include <cstdint>

namespace panel {

constexpr int KEY_COUNT = 85;
constexpr int WHITE_KEY_COUNT = 50;
constexpr int BaseNote = 24;  // the note of key 0; the keyboard spans notes 24..108

// Which of the four key bitmaps a key is drawn with, as an index into the bitmap slots.
enum KeyShape : int {
    SHAPE_NOTCH_RIGHT = 0,  // bitmap 1100: C, F and the top C
    SHAPE_NOTCH_LEFT = 1,   // bitmap 1101: E, B
    SHAPE_NOTCH_BOTH = 2,   // bitmap 1102: D, G, A
    SHAPE_BLACK = 3,        // bitmap 1103: the black keys
};
constexpr int KEY_SHAPE_COUNT = 4;
constexpr int KEY_BITMAP_IDS[KEY_SHAPE_COUNT] = {1100, 1101, 1102, 1103};

struct KeyInfo {
    KeyShape shape;
    float xUnits;     // left edge in white-key units
    float yFraction;  // bottom edge as a fraction of the keyboard height
    int pressed;      // the key's note-on is queued and its note-off not yet
    // The channels (bit n: channel n, 0..15) its note-ons went to since its last note-off, so
    // that the note-off reaches them even after the channel spin button has moved on.
    uint16_t soundingChannels;
};

using KeyTable = std::array<KeyInfo, KEY_COUNT>;

// A fresh table: every key at rest.
KeyTable MakeKeyTable();

// The 50 white keys in ascending order, then the 35 black keys: the paint order, and (its first
// 50 entries) the key index of each white-key ordinal.
extern const std::array<int, KEY_COUNT> keyOrder;

struct Rect {
    int x, y, cx, cy;  // lower-left corner, width, height
};

struct Size {
    int cx, cy;
};

// Font metrics of the client window, read once: A (line height) and M (widest character).
struct FontMetrics {
    int lineHeight;
    int charWidth;
};

struct PanelLayout {
    int clientWidth;
    int clientHeight;    // H
    int keyboardHeight;  // K = H - 2A: keys below, the control band from K up to H
    float keyUnit;       // U: the width of one white key
    Rect channelLabel;   // "Ch:"
    Rect programLabel;   // "Prog:"
    // The computer keys' octave, left-aligned in the box of "Prog:", whose text stands right.
    Rect octaveLabel;
    Rect channelSpin;
    Rect programSpin;
    Rect sustainLed;                      // "SUS"
    Rect playbackLed;                     // "PB "
    Size keyBitmapSize[KEY_SHAPE_COUNT];  // what each bitmap is stretched to at load
};

PanelLayout ComputeLayout(int clientWidth, int clientHeight, const FontMetrics& metrics);

// Where a key's bitmap stands (its lower-left corner).
int KeyX(const KeyInfo& key, float keyUnit);
int KeyY(const KeyInfo& key, int keyboardHeight);

}  // namespace panel

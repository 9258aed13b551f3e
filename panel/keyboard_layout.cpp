/*
 * Turns the client size and font metrics into pixel rectangles for the control band and the key
 * pictures. MakeKeyTable builds the keys from a twelve-step octave pattern in units that do not
 * depend on the window. ComputeLayout supplies the pixels per unit and the keyboard height, which
 * KeyX and KeyY multiply by a key's table entry to place it.
 */
#include "panel/keyboard_layout.h"

#include <cstddef>

namespace panel {
namespace {

// The client is 85 * 0.5833 = 49.5805 units wide. At 1000 pixels a unit is about 20.17, so the top
// C, at 49 units, starts at pixel 988 and is cut by the right edge.
constexpr double WhiteKeysPerWidth = 85.0;
constexpr double KeySliceFactor = 0.5833;
constexpr double BlackKeyWidthFactor = 0.4444;
// Adds up to 1 with BlackKeyBottom, so black keys hang from the keyboard's top. Each product is
// truncated alone: of 101 rows, 44 lie below and 56 are covered.
constexpr double BlackKeyHeightFactor = 0.5625;
constexpr float BlackKeyBottom = 0.4375f;

struct Step {
    KeyShape shape;
    double offset;  // white-key units past the octave's C
    bool black;
};

constexpr Step OctaveSteps[12] = {
    {SHAPE_NOTCH_RIGHT, 0.0, false}, {SHAPE_BLACK, 0.7, true},
    {SHAPE_NOTCH_BOTH, 1.0, false},  {SHAPE_BLACK, 1.8, true},
    {SHAPE_NOTCH_LEFT, 2.0, false},  {SHAPE_NOTCH_RIGHT, 3.0, false},
    {SHAPE_BLACK, 3.7, true},        {SHAPE_NOTCH_BOTH, 4.0, false},
    {SHAPE_BLACK, 4.7, true},        {SHAPE_NOTCH_BOTH, 5.0, false},
    {SHAPE_BLACK, 5.8, true},        {SHAPE_NOTCH_LEFT, 6.0, false},
};

}  // namespace

// clang-format off
const std::array<int, KEY_COUNT> keyOrder = {
    // the white keys
    0,  2,  4,  5,  7,  9,  11, 12, 14, 16, 17, 19, 21, 23, 24, 26, 28, 29, 31, 33, 35, 36,
    38, 40, 41, 43, 45, 47, 48, 50, 52, 53, 55, 57, 59, 60, 62, 64, 65, 67, 69, 71, 72, 74,
    76, 77, 79, 81, 83, 84,
    // the black keys
    1,  3,  6,  8,  10, 13, 15, 18, 20, 22, 25, 27, 30, 32, 34, 37, 39, 42, 44, 46, 49, 51,
    54, 56, 58, 61, 63, 66, 68, 70, 73, 75, 78, 80, 82,
};
// clang-format on

KeyTable MakeKeyTable() {
    KeyTable table{};
    for (int i = 0; i < KEY_COUNT; ++i) {
        // Key 30 is step 6 of octave 2: a black key at 14 + 3.7 = 17.7 units.
        const Step& step = OctaveSteps[i % 12];
        // The decimal number 7n + offset, rounded once to single precision (17.7, not 17 + 0.7f).
        const double units = 7.0 * (i / 12) + step.offset;
        table[static_cast<std::size_t>(i)] = KeyInfo{step.shape, static_cast<float>(units),
                                                     step.black ? BlackKeyBottom : 0.0f, 0, 0};
    }
    return table;
}

PanelLayout ComputeLayout(int clientWidth, int clientHeight, const FontMetrics& metrics) {
    const int a = metrics.lineHeight;
    const int m = metrics.charWidth;
    PanelLayout layout{};
    layout.clientWidth = clientWidth;
    layout.clientHeight = clientHeight;
    // Negative when the client is lower than two text lines; the key pictures then have no
    // positive height and stay null.
    layout.keyboardHeight = clientHeight - 2 * a;
    layout.keyUnit = static_cast<float>(clientWidth / (WhiteKeysPerWidth * KeySliceFactor));

    // With H = 400 and A = 15 the keys end at 370, this row starts at 377 and the lights, 22 high,
    // reach 399.
    const int rowBottom = static_cast<int>(clientHeight - 1.5 * a);
    layout.channelLabel = Rect{2, rowBottom, 3 * m, a};
    layout.programLabel = Rect{6 * m + 2, rowBottom, 5 * m, a};
    layout.octaveLabel = layout.programLabel;
    layout.channelSpin = Rect{static_cast<int>(3.5 * m), rowBottom, 2 * m, a};
    layout.programSpin = Rect{static_cast<int>(11.5 * m), rowBottom, 3 * m, a};
    const int ledHeight = static_cast<int>(1.5 * a);
    layout.sustainLed = Rect{15 * m, rowBottom, 3 * m, ledHeight};
    layout.playbackLed = Rect{18 * m, rowBottom, 3 * m, ledHeight};

    const double unit = layout.keyUnit;
    // Truncated once, while KeyX truncates each position: at 20.17 pixels per unit, white keys
    // stand 20 or 21 pixels apart with pictures 20 wide.
    const Size white{static_cast<int>(unit), layout.keyboardHeight};
    layout.keyBitmapSize[SHAPE_NOTCH_RIGHT] = white;
    layout.keyBitmapSize[SHAPE_NOTCH_LEFT] = white;
    layout.keyBitmapSize[SHAPE_NOTCH_BOTH] = white;
    layout.keyBitmapSize[SHAPE_BLACK] =
        Size{static_cast<int>(BlackKeyWidthFactor * unit),
             static_cast<int>(BlackKeyHeightFactor * layout.keyboardHeight)};
    return layout;
}

// Both factors are single precision; their product is exact in double, as it would be in the
// extended precision the positions were first computed in.
int KeyX(const KeyInfo& key, float keyUnit) {
    return static_cast<int>(static_cast<double>(keyUnit) * static_cast<double>(key.xUnits));
}

int KeyY(const KeyInfo& key, int keyboardHeight) {
    const float height = static_cast<float>(keyboardHeight);
    return static_cast<int>(static_cast<double>(height) * static_cast<double>(key.yFraction));
}

}  // namespace panel

// The LED control's rules apart from Qt: which frame of the strip a state shows, the label kept
// from the window text, and where lamp and label stand (origin bottom-left, y up).
#pragma once

#include <cstdint>
#include <string>

namespace panel {

constexpr int LED_STRIP_BITMAP_ID = 1105;
constexpr int LED_FRAME_COUNT = 3;

// State 1 is the left (red) frame and state 0 the middle (dark) one; any other state is green.
int LedFrameForState(uint16_t state);

// The first three characters of text; a shorter text gives a shorter label.
std::string LedLabel(const std::string& text);

struct LedLamp {
    int x;            // left edge of the lamp, centred along the bottom edge
    int y;            // always 0
    int labelBottom;  // the label stands on this row, just above the lamp
};

LedLamp PlaceLedLamp(int windowWidth, int frameWidth, int frameHeight);

}  // namespace panel

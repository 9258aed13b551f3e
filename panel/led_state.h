// The LED control's rules apart from Qt: which frame of the strip a state shows, the label kept
// from the window text, and where lamp and label stand (origin bottom-left, y up).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace panel {

constexpr int LED_STRIP_BITMAP_ID = 1105;

// What the program's LEDs show. "SUS": dark while button 2 is up, red while the hold is on.
// "PB ": dark when stopped or ended, red while playing, green from Play until the tracks are
// loaded. The control itself shows any 16-bit value (as green past 2), see Led::SetState.
enum class LedState : uint16_t {
    Dark = 0,
    Red = 1,
    Green = 2,
};

// The "PB " LED's state for a playback worker's message: red once playback has started, dark
// once a worker ended; none for the warnings, which leave the LED as it is.
std::optional<LedState> PlaybackLedFor(int userMessage);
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

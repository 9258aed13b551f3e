/*
 * Stateless rules that turn states, messages, texts and sizes into what an LED shows.
 */
#include "panel/led_state.h"

#include "sequencer/user_messages.h"

namespace panel {

int LedFrameForState(uint16_t state) {
    switch (state) {
        case 1:
            return 0;
        case 0:
            return 1;
        default:
            return 2;
    }
}

std::optional<LedState> PlaybackLedFor(int userMessage) {
    switch (userMessage) {
        case sequencer::UM_PLAYBACK_STARTED:
            return LedState::Red;
        case sequencer::UM_PLAYBACK_ENDED:
            return LedState::Dark;
        default:
            return std::nullopt;
    }
}

std::string LedLabel(const std::string& text) {
    return text.substr(0, 3);
}

LedLamp PlaceLedLamp(int windowWidth, int frameWidth, int frameHeight) {
    // Width 40 with a 16 by 16 frame gives x 12 and labelBottom 17, one above the lamp's top edge;
    // a frame wider than the window gives x zero or less.
    return LedLamp{(windowWidth - frameWidth) / 2, 0, frameHeight + 1};
}

}  // namespace panel

#include "panel/led_state.h"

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

std::string LedLabel(const std::string& text) {
    return text.substr(0, 3);
}

LedLamp PlaceLedLamp(int windowWidth, int frameWidth, int frameHeight) {
    return LedLamp{(windowWidth - frameWidth) / 2, 0, frameHeight + 1};
}

}  // namespace panel

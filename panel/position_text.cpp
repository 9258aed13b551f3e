/*
 * Turns microsecond counts into display text by whole-second division, so 75,999,999 shows as
 * 1:15; one formatter serves both halves of the position text.
 */
#include "panel/position_text.h"

#include <cstdio>

namespace panel {

std::string MinutesSeconds(int64_t micros) {
    const int64_t seconds = micros > 0 ? micros / 1000000 : 0;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string PositionText(int64_t elapsedMicros, int64_t lengthMicros) {
    return MinutesSeconds(elapsedMicros) + " / " + MinutesSeconds(lengthMicros);
}

}  // namespace panel

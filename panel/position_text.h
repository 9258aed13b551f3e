// The position display's text: elapsed time and the song's length as "m:ss / m:ss", both cut to
// whole seconds, so the display reaches the length exactly when the last event sounds.
#pragma once

#include <cstdint>
#include <string>

namespace panel {

// "m:ss": minutes without a limit (a song of 75 minutes shows "75:03"), negative times as 0:00.
std::string MinutesSeconds(int64_t micros);
// "m:ss / m:ss".
std::string PositionText(int64_t elapsedMicros, int64_t lengthMicros);

}  // namespace panel

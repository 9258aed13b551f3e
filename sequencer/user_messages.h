// The messages the playback workers post to the main window, with both parameters 0.
#pragma once

#include <functional>

namespace sequencer {

constexpr int UM_PLAYBACK_ENDED = 4096;
constexpr int UM_PLAYBACK_STARTED = 4097;
constexpr int UM_TOO_MANY_TRACKS = 4100;
constexpr int UM_TRACK_COUNT_INVALID = 4101;
constexpr int UM_BAD_TRACK_HEADER = 4102;

// Callable from any thread and never blocking; the receiver handles each message later on its
// own (main) thread, in the order posted.
using PostUserMessage = std::function<void(int message)>;

}  // namespace sequencer

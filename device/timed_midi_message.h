// A message the device sent, kept after the call that delivered it.
#pragma once

#include <cstdint>
#include <vector>

namespace device {

// A copy of an OutgoingMessage (midi_output.h).
struct TimedMidiMessage {
    double seconds;  // device time, since the first play start (0 before it)
    std::vector<uint8_t> bytes;
    double sentSeconds = 0;  // when the device handed it over, on the same scale
};

}  // namespace device

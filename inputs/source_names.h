// Which ports the source list leaves out, the same for JACK and ALSA.
#pragma once

#include <string>

namespace inputs {

// False for the device's own ports (their names start with its client's name) and for MIDI
// Through, which only echoes what others send to it.
bool ListedSource(const std::string& name);

}  // namespace inputs

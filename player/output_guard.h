// Outputs of a run that would overwrite what it plays: a capture file or a WAV file that is the
// song file itself, by any name (a symbolic or hard link, a path through other folders).
#pragma once

#include <string>

namespace device {
struct DeviceOptions;
}

namespace player {

// The line to print when an output of the run is the song file, else an empty string.
std::string OutputThatIsTheSong(const std::string& songPath, const device::DeviceOptions& device);

}  // namespace player

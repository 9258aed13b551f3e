// A recorded take saved as a Standard MIDI File: the take's messages through the song writer,
// with the tempo map of the song it lined up with (read afresh from the song's file), or 120
// beats a minute for a take timed by the steady clock alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "live/live_recorder.h"

namespace assembly {

// songPath: the file of the song the take was played along with; unused for a take that did
// not line up with one, and a file that cannot be read then gives 120 beats a minute.
std::vector<uint8_t> TakeFileBytes(const live::Take& take, const std::string& songPath);

// Writes the take to path. Empty on success, else why not ("Permission denied").
std::string SaveTake(const live::Take& take, const std::string& songPath, const std::string& path);

}  // namespace assembly

// Well-formed songs for the stress, fault and soak runs, generated from a seed: several tracks
// of notes, tempo and time signature changes, program changes, controllers, pitch bend,
// pressure and sustain pedal. Every note-on has its note-off and every pedal goes up again, so
// nothing sounds once a song has played to its end. Channel 16 is never used (the stress test
// tags its own queue entries with it).
#pragma once

#include <cstdint>
#include <string>

#include "smf/smf_bytes.h"

namespace stress {

struct SongShape {
    uint64_t seed = 1;
    int tracks = 3;
    int eventsPerTrack = 40;  // notes and other messages per track, before their note-offs
    int division = 96;
    int longestGap = 48;  // ticks between one event and the next of a track, at most
};

smf::Bytes MakeSong(const SongShape& shape);

// Writes the bytes to path; false when the file cannot be written.
bool WriteSongFile(const std::string& path, const smf::Bytes& bytes);

}  // namespace stress

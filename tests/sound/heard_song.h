// A song for listening tests: after an opening rest, piano notes and claves at uneven
// intervals, so that no stretch of it looks like another and a correlation finds one lag only.
#pragma once

#include <string>

#include "smf/smf_bytes.h"

namespace soundtest {

constexpr double OPENING_REST_SECONDS = 2.5;

// About `seconds` of music after the rest, at 120 bpm on 480 ticks a quarter.
smf::Bytes HeardSongBytes(double seconds);
// Writes it to path; false when it cannot.
bool WriteHeardSong(const std::string& path, double seconds);

}  // namespace soundtest

// A song's tempo map, read on its own from the file, so that something written to line up with
// the song (a recording played along with it) can carry the same tempo changes. Tempo events of
// every track count, as they do when the song plays: the tracks are merged in time, the lowest
// track first on a tie.
#pragma once

#include <cstdint>
#include <vector>

#include "song/song_file.h"

namespace song {

// A tempo change in song time: from micros on, a quarter note lasts microsPerQuarter.
struct TimedTempo {
    int64_t micros;
    uint32_t microsPerQuarter;
};

// The song's tempo changes in song time, in order; empty for a file that is no song, has none, or
// counts time code (whose time no tempo changes). What is read goes on the file's stream from its
// start; problems in the song's data are not reported here (playing reports them).
std::vector<TimedTempo> ReadTempoMap(SongFile& file);

}  // namespace song

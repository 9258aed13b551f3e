// A large dense song for the benchmarks: format 1, division 480, 16 tracks, a tempo change
// (never a whole number of beats per minute) every beat, and on every track notes,
// controllers and pitch bend a few ticks apart under running status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench {

struct DenseSong {
    std::vector<uint8_t> bytes;
    size_t channelMessages = 0;
};

// About targetBytes long.
DenseSong MakeDenseSong(size_t targetBytes);

}  // namespace bench

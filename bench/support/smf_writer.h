// The pieces of a Standard MIDI File that the benchmarks' song generators write by hand.
#pragma once

#include <cstdint>
#include <vector>

namespace bench {

void Put32(std::vector<uint8_t>& out, uint32_t value);  // big-endian
void PutVarLen(std::vector<uint8_t>& out, uint32_t value);
// An MTrk chunk around data, which must already end with its End of Track.
void PutTrack(std::vector<uint8_t>& out, const std::vector<uint8_t>& data);

}  // namespace bench

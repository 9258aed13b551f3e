/*
 * Appends big-endian numbers, variable-length quantities and track chunks to the end of the
 * caller's byte vector.
 */
#include "smf_writer.h"

namespace bench {

void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t bytes[5];
    int count = 0;
    // Seven-bit groups come out lowest first: 200 gives 0x48, then 0x01, and is written reversed
    // as 0x81 0x48. Zero still yields one byte.
    do {
        bytes[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<uint8_t>(bytes[--count] | 0x80));
    out.push_back(bytes[0]);
}

void PutTrack(std::vector<uint8_t>& out, const std::vector<uint8_t>& data) {
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    Put32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace bench

// Standard MIDI File bytes for tests, one tiny helper per layer: a header chunk, a track chunk,
// a whole file. Events inside a track are written out byte by byte in each test.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace smf {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline Bytes BigEndian32(uint32_t value) {
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
            static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
}

// A variable-length quantity, seven bits a byte, most significant first.
inline Bytes VarLen(uint32_t value) {
    Bytes bytes{static_cast<uint8_t>(value & 0x7F)};
    while (value >>= 7) bytes.insert(bytes.begin(), static_cast<uint8_t>(0x80 | (value & 0x7F)));
    return bytes;
}

inline Bytes Tag(const char* tag) { return Bytes(tag, tag + 4); }

// "MThd", length 6, format, track count, division.
inline Bytes Header(int format, int tracks, int division) {
    return Tag("MThd") + BigEndian32(6) +
           Bytes{static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
                 static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks),
                 static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
}

// "MTrk", the length of the data, the data (deltas and events as given).
inline Bytes Track(const Bytes& data) {
    return Tag("MTrk") + BigEndian32(static_cast<uint32_t>(data.size())) + data;
}

inline Bytes File(const Bytes& header, std::initializer_list<Bytes> tracks) {
    Bytes file = header;
    for (const Bytes& track : tracks) file = file + Track(track);
    return file;
}

}  // namespace smf

// Standard MIDI File bytes for tests, benchmarks and tools, one tiny helper per layer: a header
// chunk, a track chunk, a whole file. Events inside a track are written out byte by byte by the
// caller.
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

// The appending forms, for generators that write megabytes without a vector per field.
inline void AppendBigEndian32(Bytes& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

// A variable-length quantity, seven bits a byte, most significant first.
inline void AppendVarLen(Bytes& out, uint32_t value) {
    uint8_t bytes[5];
    int count = 0;
    do {
        bytes[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<uint8_t>(bytes[--count] | 0x80));
    out.push_back(bytes[0]);
}

// "MTrk", the length of the data, the data (deltas and events as given).
inline void AppendTrack(Bytes& out, const Bytes& data) {
    for (const char c : {'M', 'T', 'r', 'k'}) out.push_back(static_cast<uint8_t>(c));
    AppendBigEndian32(out, static_cast<uint32_t>(data.size()));
    out.insert(out.end(), data.begin(), data.end());
}

inline Bytes BigEndian32(uint32_t value) {
    Bytes bytes;
    AppendBigEndian32(bytes, value);
    return bytes;
}

inline Bytes VarLen(uint32_t value) {
    Bytes bytes;
    AppendVarLen(bytes, value);
    return bytes;
}

inline Bytes Tag(const char* tag) {
    return Bytes(tag, tag + 4);
}

// "MThd", length 6, format, track count, division.
inline Bytes Header(int format, int tracks, int division) {
    return Tag("MThd") + BigEndian32(6) +
           Bytes{static_cast<uint8_t>(format >> 8),   static_cast<uint8_t>(format),
                 static_cast<uint8_t>(tracks >> 8),   static_cast<uint8_t>(tracks),
                 static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)};
}

inline Bytes Track(const Bytes& data) {
    Bytes bytes;
    AppendTrack(bytes, data);
    return bytes;
}

inline Bytes File(const Bytes& header, std::initializer_list<Bytes> tracks) {
    Bytes file = header;
    for (const Bytes& track : tracks) file = file + Track(track);
    return file;
}

}  // namespace smf

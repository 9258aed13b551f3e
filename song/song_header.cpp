#include "song/song_header.h"

#include "song/parse_report.h"

namespace song {

namespace {

constexpr uint32_t MinimumHeaderLength = 6;

// Like ReadFileByte, but remembers whether the file ended, so the header can be judged after
// all of its fields have been read (each missing byte still gets its own report).
int ReadHeaderByte(SongFile& file, bool& ended) {
    int byte = ReadFileByte(file);
    if (byte < 0) ended = true;
    return byte;
}

// Skips count bytes; false when the file ends first. Never runs on past the end.
bool SkipBytes(SongFile& file, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i) {
        if (file.GetByte() < 0) return false;
    }
    return true;
}

}  // namespace

int ReadFileByte(SongFile& file) {
    int byte = file.GetByte();
    if (byte < 0) ReportParseError("premature EOF");
    return byte;
}

int ReadBigEndian16(SongFile& file) {
    int high = ReadFileByte(file) & 0xFF;
    int low = ReadFileByte(file) & 0xFF;
    return high * 256 + low;
}

uint32_t ReadBigEndian32(SongFile& file) {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = value << 8 | static_cast<uint32_t>(ReadFileByte(file) & 0xFF);
    return value;
}

bool MatchChunkTag(SongFile& file, const char tag[4]) {
    bool matches = true;
    for (int i = 0; i < 4; ++i) {
        int byte = file.GetByte();
        if (byte < 0) return false;
        if (byte != static_cast<unsigned char>(tag[i])) matches = false;
    }
    return matches;
}

void ReadSongHeader(SongFile& file, SongHeader& header) {
    header.trackCount = -1;
    if (!MatchChunkTag(file, "MThd")) return;
    bool ended = false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i) {
        length = length << 8 | static_cast<uint32_t>(ReadHeaderByte(file, ended) & 0xFF);
    }
    int32_t fields[3];
    for (int32_t& field : fields) {
        int high = ReadHeaderByte(file, ended) & 0xFF;
        int low = ReadHeaderByte(file, ended) & 0xFF;
        field = high * 256 + low;
    }
    // A header cut short by the end of the file holds no real fields, and a length below 6 does
    // not cover them; both are invalid headers rather than a song of 65535 tracks.
    if (ended || length < MinimumHeaderLength) return;
    if (!SkipBytes(file, length - MinimumHeaderLength)) return;
    header.format = fields[0];
    header.trackCount = fields[1];
    header.division = fields[2];
}

uint32_t ReadTrackChunkHeader(SongFile& file) {
    if (!MatchChunkTag(file, "MTrk")) return 0;
    return ReadBigEndian32(file);
}

}  // namespace song

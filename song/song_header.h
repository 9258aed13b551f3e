// The chunk structure of a Standard MIDI File: chunk tags, big-endian numbers and the header
// chunk. All reads go to the given SongFile, front to back.
#pragma once

#include <cstdint>

#include "song/song_file.h"

namespace song {

struct SongHeader {
    int32_t format = 0;
    int32_t trackCount = -1;  // -1: missing or invalid header; format and division then unset
    int32_t division = 0;
};

// One byte; at the end of the file it reports "premature EOF" and returns -1.
int ReadFileByte(SongFile& file);
// A missing byte counts as 0xFF, so a number read wholly past the end is all ones.
int ReadBigEndian16(SongFile& file);
uint32_t ReadBigEndian32(SongFile& file);
// Reads up to four bytes, with no end-of-file report; true when all four match exactly.
bool MatchChunkTag(SongFile& file, const char tag[4]);

// Reads the header chunk at the current position. trackCount becomes -1 when the tag is not
// "MThd", the chunk length is below 6, or the file ends inside the chunk; otherwise the file is
// left at the first byte after the header chunk.
void ReadSongHeader(SongFile& file, SongHeader& header);

// The length of the "MTrk" chunk at the current position, or 0 when the tag is another.
uint32_t ReadTrackChunkHeader(SongFile& file);

}  // namespace song

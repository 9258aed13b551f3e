/*
 * Fills a slot with one track chunk, cutting a length the file cannot back down to the bytes
 * really there.
 */
#include <algorithm>
#include <new>

#include "song/parse_report.h"
#include "song/song_header.h"
#include "song/track_slot.h"

namespace song {

bool LoadTrack(SongFile& file, TrackSlot& slot) {
    slot = TrackSlot{};
    uint32_t length = ReadTrackChunkHeader(file);
    slot.length = length;
    if (length == 0) return false;
    // A hostile length (0xFFFFFFFF) must not allocate more than the file can give.
    uint64_t size = std::min<uint64_t>(length, file.BytesLeft());
    try {
        slot.buffer.resize(size);
    } catch (const std::bad_alloc&) {
        ReportParseError("out of memory for a track");
        slot = TrackSlot{};
        return false;
    }
    size_t got = file.Read(slot.buffer.data(), slot.buffer.size());
    // Compared with the announced length, not the buffer's size: with 100 announced and 40 left,
    // all 40 asked for arrive, yet the cut is reported.
    if (got < length) {
        ReportParseError("premature EOF");
        slot.buffer.resize(got);
        slot.buffer.shrink_to_fit();
    }
    return !slot.buffer.empty();
}

}  // namespace song

// One loaded track: its data, held whole in memory, and the read position that decoding moves
// forward. Reads never go past the buffer; a track has no more events once it is read to its
// end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "song/song_file.h"

namespace song {

constexpr int64_t TrackExhausted = -1;

struct TrackSlot {
    std::vector<uint8_t> buffer;  // the track's data, released when the next Play reloads
    size_t position = 0;          // next unread byte of buffer
    uint32_t length = 0;          // the chunk length the file announced
    // The delta time read before the track's next event; TrackExhausted once the merger has
    // counted the track as done.
    int64_t pendingDelta = 0;
    // The song time of the track's next event in ticks: the merger keeps absolute times, so an
    // event costs the same whatever the number of tracks (no delta is charged to every track).
    uint64_t nextTick = 0;

    int64_t Remaining() const {
        return static_cast<int64_t>(buffer.size()) - static_cast<int64_t>(position);
    }
};

// Takes the next byte of the track; false, taking nothing, at the end of its buffer.
inline bool TakeTrackByte(TrackSlot& slot, uint8_t& byte) {
    if (slot.position >= slot.buffer.size()) return false;
    byte = slot.buffer[slot.position++];
    return true;
}

// Reads one track chunk at the file's position into the slot, replacing what it held. Fails
// when the tag is not "MTrk", the length is 0, or nothing of the track's data is in the file.
// A chunk longer than what the file still holds is cut to what was read ("premature EOF"); the
// buffer is never larger than what the file holds.
bool LoadTrack(SongFile& file, TrackSlot& slot);

}  // namespace song

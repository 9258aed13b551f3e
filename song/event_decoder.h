// Decoding of track events: variable-length quantities, running status per track, meta and
// system-exclusive events. Decoded events go to an EventSink; bytes that fit no event are
// reported as parse messages ("unexpected running status", "unexpected byte: 0x%02x") and
// skipped. An event cut by the end of its track is dropped, and the track is then at its end.
//
// Running status is kept per track for every track of the song (up to 65,535), in a table of one
// byte a track, so a song of many short tracks costs little beside its data.
//
// Only the playback worker decodes, one song at a time, so the state needs no lock.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

#include "song/event_sink.h"
#include "song/message_buffer.h"
#include "song/track_slot.h"

namespace song {

// The most tracks a header can announce; every one of them is played.
constexpr int MaxTracks = 65535;

struct DecoderState {
    // The last byte with its top bit set that began an event of each track index; 0 before
    // the first. Grows to the highest track index decoded.
    std::vector<uint8_t> runningStatus;
    MessageBuffer message;
    // A system-exclusive message sent in packets (0xF0 without its closing 0xF7, then 0xF7
    // continuation events) is gathered per track until it is complete. Only tracks with such a
    // message open have an entry, so many tracks cost nothing here.
    std::unordered_map<uint32_t, std::vector<uint8_t>> openSysex;
};

// Running status and partial messages belong to one song: Play starts each with a fresh state
// for trackCount tracks (the grown buffers are kept).
void ResetDecoderState(DecoderState& state, int trackCount = 0);

// Reads a variable-length quantity at the slot's position. Returns the number of bytes read,
// or 0 when the track ended inside the quantity (the slot is then at its end). Bits beyond 32
// are lost.
int ReadVarLen(TrackSlot& slot, uint32_t& value);

// Decodes one event of the slot (track index 0..65534) at song time tick.
void DecodeEvent(DecoderState& state, TrackSlot& slot, int trackIndex, uint64_t tick,
                 EventSink& sink);

// Acts on the meta event of the given type held in the state's message buffer.
void ActOnMeta(DecoderState& state, uint8_t type, uint64_t tick, EventSink& sink);

}  // namespace song

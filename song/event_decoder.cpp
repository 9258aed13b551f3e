#include "song/event_decoder.h"

#include <algorithm>
#include <cstdio>
#include <initializer_list>

#include "midi/midi_bytes.h"
#include "song/parse_report.h"

namespace song {

namespace {

void ReportUnexpectedByte(uint8_t byte) {
    char text[32];
    std::snprintf(text, sizeof text, "unexpected byte: 0x%02x", byte);
    ReportParseError(text);
}

// Reads length bytes of the track into the message buffer; false when the track ends first.
bool CollectMessage(DecoderState& state, TrackSlot& slot, uint32_t length) {
    for (uint32_t i = 0; i < length; ++i) {
        uint8_t byte;
        if (!TakeTrackByte(slot, byte)) return false;
        AppendMessageByte(state.message, byte);
    }
    return true;
}

bool EndsMessage(const uint8_t* bytes, size_t length) {
    return length > 0 && bytes[length - 1] == midi::STATUS_SYSTEM_EXCLUSIVE_END;
}

// A complete message goes out only when everything between 0xF0 and its final 0xF7 is data: a
// status byte inside would end it early on the wire, and the device refuses such a message.
void SendSystemExclusive(uint64_t tick, const uint8_t* bytes, size_t length, EventSink& sink) {
    for (size_t i = 1; i + 1 < length; ++i) {
        if (bytes[i] & 0x80) {
            char text[64];
            std::snprintf(text, sizeof text, "status byte in system-exclusive message: 0x%02x",
                          bytes[i]);
            ReportParseError(text);
            return;
        }
    }
    sink.OnSystemExclusive(tick, bytes, length);
}

void DecodeChannelMessage(TrackSlot& slot, uint8_t status, int dataLength, int firstData,
                          uint64_t tick, EventSink& sink) {
    uint8_t data1 = 0, data2 = 0;
    if (firstData >= 0) {
        data1 = static_cast<uint8_t>(firstData);
    } else if (!TakeTrackByte(slot, data1)) {
        return;
    }
    if (dataLength == 2 && !TakeTrackByte(slot, data2)) return;
    // A data byte with its top bit set would put a status byte inside the message on the wire.
    for (uint8_t data : {data1, data2}) {
        if (data & 0x80) {
            ReportUnexpectedByte(data);
            return;
        }
    }
    sink.OnChannelMessage(tick, status, data1, data2);
}

void DecodeMeta(DecoderState& state, TrackSlot& slot, uint64_t tick, EventSink& sink) {
    uint8_t type;
    uint32_t length;
    if (!TakeTrackByte(slot, type) || ReadVarLen(slot, length) == 0) return;
    ResetMessage(state.message);
    if (!CollectMessage(state, slot, length)) return;
    ActOnMeta(state, type, tick, sink);
}

void DecodeSystemExclusive(DecoderState& state, TrackSlot& slot, uint32_t track, uint64_t tick,
                           EventSink& sink) {
    uint32_t length;
    if (ReadVarLen(slot, length) == 0) return;
    ResetMessage(state.message);
    AppendMessageByte(state.message, midi::STATUS_SYSTEM_EXCLUSIVE);
    if (!CollectMessage(state, slot, length)) return;
    const uint8_t* bytes = state.message.storage.get();
    size_t size = state.message.length;
    if (EndsMessage(bytes, size)) {
        state.openSysex.erase(track);
        SendSystemExclusive(tick, bytes, size, sink);
        return;
    }
    // The first packet of a message that continues in 0xF7 events; an earlier unfinished one
    // on this track is abandoned.
    state.openSysex[track].assign(bytes, bytes + size);
}

void DecodeEscape(DecoderState& state, TrackSlot& slot, uint32_t track, uint64_t tick,
                  EventSink& sink) {
    uint32_t length;
    if (ReadVarLen(slot, length) == 0) return;
    ResetMessage(state.message);
    if (!CollectMessage(state, slot, length)) return;
    const uint8_t* bytes = state.message.storage.get();
    size_t size = state.message.length;
    auto found = state.openSysex.find(track);
    if (found != state.openSysex.end()) {
        std::vector<uint8_t>& open = found->second;
        open.insert(open.end(), bytes, bytes + size);
        if (EndsMessage(open.data(), open.size())) {
            // The sink may look at the message only during the call; the entry goes after it.
            std::vector<uint8_t> complete = std::move(open);
            state.openSysex.erase(found);
            SendSystemExclusive(tick, complete.data(), complete.size(), sink);
        }
        return;
    }
    // Escaped bytes go out only when they form a complete system-exclusive message; the device
    // takes no other system message from the song.
    if (size >= 2 && bytes[0] == midi::STATUS_SYSTEM_EXCLUSIVE && EndsMessage(bytes, size)) {
        SendSystemExclusive(tick, bytes, size, sink);
    }
}

}  // namespace

void ResetDecoderState(DecoderState& state, int trackCount) {
    state.runningStatus.assign(static_cast<size_t>(trackCount > 0 ? trackCount : 0), 0);
    ResetMessage(state.message);
    state.openSysex.clear();
}

int ReadVarLen(TrackSlot& slot, uint32_t& value) {
    value = 0;
    int count = 0;
    uint8_t byte;
    do {
        if (!TakeTrackByte(slot, byte)) return 0;
        value = value << 7 | (byte & 0x7Fu);
        ++count;
    } while (byte & 0x80);
    return count;
}

void DecodeEvent(DecoderState& state, TrackSlot& slot, int trackIndex, uint64_t tick,
                 EventSink& sink) {
    const uint32_t track = static_cast<uint32_t>(trackIndex) & 0xFFFF;
    if (track >= state.runningStatus.size()) state.runningStatus.resize(track + 1, 0);
    uint8_t byte;
    if (!TakeTrackByte(slot, byte)) return;
    uint8_t& runningStatus = state.runningStatus[track];
    const bool isData = byte < 0x80;
    if (isData) {
        if (runningStatus == 0) ReportParseError("unexpected running status");
    } else {
        runningStatus = byte;
    }
    // 0 for no channel status (none yet, or a system status byte).
    const int dataLength = std::max(midi::ChannelDataLength(runningStatus), 0);
    if (dataLength != 0) {
        DecodeChannelMessage(slot, static_cast<uint8_t>(runningStatus), dataLength,
                             isData ? byte : -1, tick, sink);
        return;
    }
    switch (byte) {
        case midi::STATUS_META:
            DecodeMeta(state, slot, tick, sink);
            break;
        case midi::STATUS_SYSTEM_EXCLUSIVE:
            DecodeSystemExclusive(state, slot, track, tick, sink);
            break;
        case midi::STATUS_SYSTEM_EXCLUSIVE_END:
            DecodeEscape(state, slot, track, tick, sink);
            break;
        default:
            ReportUnexpectedByte(byte);
            break;
    }
}

void ActOnMeta(DecoderState& state, uint8_t type, uint64_t tick, EventSink& sink) {
    const uint8_t* p = state.message.storage.get();
    // Both events need three bytes; shorter ones, and a tempo of 0, carry nothing to act on.
    if (state.message.length < 3) return;
    if (type == midi::META_SET_TEMPO) {
        const uint32_t microseconds =
            static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
        if (microseconds != 0) sink.OnTempo(tick, microseconds);
    } else if (type == midi::META_TIME_SIGNATURE) {
        sink.OnTimeSignature(tick, p[0], p[1], p[2]);
    }
}

}  // namespace song

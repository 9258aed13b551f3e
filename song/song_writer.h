// A Standard MIDI File written from messages timed in microseconds: format 1 at 960 ticks a
// quarter note, a tempo track and one track of the messages. Each message's tick comes from its
// time through the tempo map the file itself holds, rounded to the nearest tick, so a reader of
// the file plays it within half a tick of its time: 0.26 ms at 120 beats a minute, under 1 ms at
// any tempo of 32 beats a minute or more. Qt-free; the program's one writer of songs.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "song/tempo_map.h"

namespace song {

constexpr int WRITTEN_DIVISION = 960;
constexpr uint32_t WRITTEN_DEFAULT_TEMPO = 500000;  // 120 beats per minute

// A channel message (status first, 2 or 3 bytes) at micros from the file's start.
struct TimedMessage {
    int64_t micros;
    uint8_t bytes[3];
    uint8_t length;
};

// The whole file. tempos: the changes in song time, in order (a first one after 0 starts at
// 120 beats per minute, as a reader assumes); none gives one tempo event of 120 beats per
// minute. messages need not be in time order: they are ordered by time, played order kept on a
// tie. Notes are paired so that the file leaves none sounding: a note-off with no note held is
// left out, a note struck again while held is ended first, and a note still held at the end ends
// with the last message.
std::vector<uint8_t> WriteSongBytes(std::span<const TimedMessage> messages,
                                    std::span<const TimedTempo> tempos);

// Writes bytes to path through a temporary file beside it, so that a failed write leaves what
// was there. Empty on success, else the reason ("Permission denied").
std::string WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes);

}  // namespace song

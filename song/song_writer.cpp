/*
 * Turns timed channel messages and tempo changes into the bytes of a two-track song, and
 * separately puts finished bytes on disk. Tempo changes are first rounded to whole ticks; that one
 * map then feeds both the tempo track and the conversion of message times, so the two tracks
 * agree. Messages are filtered, converted to ticks, sorted and paired into whole notes, in that
 * order, before their deltas are written.
 */
#include "song/song_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <set>
#include <utility>

#include "midi/midi_bytes.h"
#include "smf/smf_bytes.h"

namespace song {
namespace {

using Bytes = std::vector<uint8_t>;

// The file's own tempo map: each change at a whole tick, placed by the map before it, so the
// ticks of the messages are measured against exactly what a reader will hear.
struct TickTempo {
    uint64_t tick;
    double micros;  // the song time the file gives that tick
    uint32_t microsPerQuarter;
};

// Rounding a change to a tick moves it, so its micros is recomputed from the tick and the next
// change is measured from there, which keeps rounding errors from adding up. At 500000 a quarter,
// a change at 1000300 comes to 1920.576 ticks, lands on tick 1921 and is held as about 1000520.8.
std::vector<TickTempo> PlaceTempos(std::span<const TimedTempo> tempos) {
    std::vector<TickTempo> placed{{0, 0.0, WRITTEN_DEFAULT_TEMPO}};
    for (const TimedTempo& tempo : tempos) {
        TickTempo& last = placed.back();
        // The last change may have been rounded to later than this one's time; the floor of 0 then
        // puts both on one tick, where the newer tempo replaces the older.
        const double ticks = std::max(0.0, (static_cast<double>(tempo.micros) - last.micros) *
                                               WRITTEN_DIVISION / last.microsPerQuarter);
        const uint64_t tick = last.tick + static_cast<uint64_t>(std::llround(ticks));
        if (tick == last.tick) {
            last.microsPerQuarter = tempo.microsPerQuarter;
            continue;
        }
        const double micros = last.micros + static_cast<double>(tick - last.tick) *
                                                last.microsPerQuarter / WRITTEN_DIVISION;
        placed.push_back({tick, micros, tempo.microsPerQuarter});
    }
    return placed;
}

// The map starts at 0.0 and negative times are raised to 0, so upper_bound cannot return the first
// entry and std::prev is valid. A time equal to a change already uses the new tempo.
uint64_t TickAt(const std::vector<TickTempo>& map, int64_t micros) {
    const double time = static_cast<double>(std::max<int64_t>(micros, 0));
    auto after =
        std::upper_bound(map.begin(), map.end(), time,
                         [](double t, const TickTempo& tempo) { return t < tempo.micros; });
    const TickTempo& inForce = *std::prev(after);
    const double ticks = (time - inForce.micros) * WRITTEN_DIVISION / inForce.microsPerQuarter;
    return inForce.tick + static_cast<uint64_t>(std::llround(ticks));
}

Bytes TempoTrack(const std::vector<TickTempo>& map) {
    Bytes data;
    uint64_t last = 0;
    for (const TickTempo& tempo : map) {
        smf::AppendVarLen(data, static_cast<uint32_t>(tempo.tick - last));
        last = tempo.tick;
        data.insert(data.end(), {midi::STATUS_META, midi::META_SET_TEMPO, 3});
        // The first of the four bytes is left out: 500000 is 00 07 A1 20 and is written as 07 A1
        // 20.
        const smf::Bytes micros = smf::BigEndian32(tempo.microsPerQuarter);
        data.insert(data.end(), micros.begin() + 1, micros.end());  // 24 bits
    }
    data.insert(data.end(), {0, midi::STATUS_META, 0x2F, 0});
    return data;
}

struct TickMessage {
    uint64_t tick;
    uint8_t bytes[3];
    uint8_t length;
};

bool IsNoteOn(const TickMessage& m) {
    return midi::KindOf(m.bytes[0]) == midi::KIND_NOTE_ON && m.bytes[2] != 0;
}
bool IsNoteOff(const TickMessage& m) {
    const uint8_t kind = midi::KindOf(m.bytes[0]);
    return kind == midi::KIND_NOTE_OFF || (kind == midi::KIND_NOTE_ON && m.bytes[2] == 0);
}

TickMessage NoteOff(uint64_t tick, int channel, int key) {
    return {tick, {midi::StatusOf(midi::KIND_NOTE_OFF, channel), static_cast<uint8_t>(key), 0}, 3};
}

// A recording that moved with the song (a jump back, a Continue after notes played while it
// stood) may hold a key's messages out of their played order; this keeps every note whole.
std::vector<TickMessage> PairNotes(const std::vector<TickMessage>& ordered) {
    std::vector<TickMessage> paired;
    paired.reserve(ordered.size());
    std::set<std::pair<int, int>> held;  // channel, key
    for (const TickMessage& message : ordered) {
        const std::pair<int, int> key{midi::ChannelOf(message.bytes[0]), message.bytes[1]};
        if (IsNoteOn(message)) {
            // A key is held or not, without a count: on, on, off, off becomes on, off, on, off,
            // and the second note-off given finds nothing held and is dropped.
            if (!held.insert(key).second)
                paired.push_back(NoteOff(message.tick, key.first, key.second));
        } else if (IsNoteOff(message) && held.erase(key) == 0) {
            continue;
        }
        paired.push_back(message);
    }
    const uint64_t end = ordered.empty() ? 0 : ordered.back().tick;
    // The last message's tick is the highest, so these deltas cannot go negative and wrap.
    for (const auto& [channel, key] : held) paired.push_back(NoteOff(end, channel, key));
    return paired;
}

Bytes MessageTrack(std::span<const TimedMessage> messages, const std::vector<TickTempo>& map) {
    std::vector<TickMessage> ordered;
    ordered.reserve(messages.size());
    for (const TimedMessage& message : messages) {
        if (message.length < 2 || message.length > 3 || !midi::IsChannelStatus(message.bytes[0]) ||
            message.length != 1 + midi::ChannelDataLength(message.bytes[0]))
            continue;
        ordered.push_back({TickAt(map, message.micros),
                           {message.bytes[0], message.bytes[1], message.bytes[2]},
                           message.length});
    }
    // A tie means the same tick, not the same microsecond: at 500000 a quarter, times 1000 and 900
    // both round to tick 2 and stay in the order given.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const TickMessage& a, const TickMessage& b) { return a.tick < b.tick; });
    Bytes data;
    uint64_t last = 0;
    for (const TickMessage& message : PairNotes(ordered)) {
        smf::AppendVarLen(data, static_cast<uint32_t>(message.tick - last));
        last = message.tick;
        // Every message with its status: a reader needs no running status.
        data.insert(data.end(), message.bytes, message.bytes + message.length);
    }
    data.insert(data.end(), {0, midi::STATUS_META, 0x2F, 0});
    return data;
}

}  // namespace

std::vector<uint8_t> WriteSongBytes(std::span<const TimedMessage> messages,
                                    std::span<const TimedTempo> tempos) {
    const std::vector<TickTempo> map = PlaceTempos(tempos);
    // Format 1: the tempo track and the messages' track.
    return smf::File(smf::Header(1, 2, WRITTEN_DIVISION),
                     {TempoTrack(map), MessageTrack(messages, map)});
}

std::string WriteFileBytes(const std::string& path, std::span<const uint8_t> bytes) {
    // mkstemp fills in the X's in place, so this string then names the real file for rename and
    // unlink.
    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkstemp(temporary.data());
    if (fd < 0) return std::strerror(errno);
    int error = 0;
    size_t written = 0;
    // A write may take only part of the bytes, or be interrupted before taking any; both go round
    // again from what was written.
    while (written < bytes.size() && error == 0) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) written += static_cast<size_t>(n);
    }
    // mkstemp creates the file readable by its owner alone, hence the wider mode. The fsync comes
    // before the rename, so path is not switched to data that has yet to reach the disk.
    if (error == 0 && (::fchmod(fd, 0644) != 0 || ::fsync(fd) != 0)) error = errno;
    if (::close(fd) != 0 && error == 0) error = errno;
    if (error == 0 && std::rename(temporary.c_str(), path.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(temporary.c_str());
        return std::strerror(error);
    }
    return {};
}

}  // namespace song

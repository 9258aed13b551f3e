/*
 * Makes random but repeatable songs as Standard MIDI File bytes. One seeded generator runs through
 * the tracks in order: TrackEvents draws events at absolute ticks, then EncodeTrack sorts them and
 * turns the ticks into deltas. Since the tracks share that generator, one draw added or removed
 * changes everything after it for the same seed.
 */
#include "tests/stress/song_maker.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <vector>

namespace stress {
namespace {

// tick counts from the start of the track; deltas exist only once EncodeTrack has sorted the
// events.
struct TimedEvent {
    uint64_t tick;
    smf::Bytes bytes;
};

constexpr int SongChannels = 15;  // 0..14: channel 16 is the stress test's

// kind carries the status in its high four bits and channel must be 0 to 15: 0x90 with channel 3
// gives 0x93.
smf::Bytes Channel(uint8_t kind, int channel, std::initializer_list<uint8_t> data) {
    smf::Bytes bytes;
    bytes.reserve(1 + data.size());
    bytes.push_back(static_cast<uint8_t>(kind | channel));
    for (uint8_t byte : data) bytes.push_back(byte);
    return bytes;
}

// Tempo is microseconds per quarter note in three bytes, high byte first: 500000 is 0x07A120, sent
// as 07 A1 20. Larger values than 24 bits would lose their top.
smf::Bytes Tempo(uint32_t microseconds) {
    return {0xFF,
            0x51,
            0x03,
            static_cast<uint8_t>(microseconds >> 16),
            static_cast<uint8_t>(microseconds >> 8),
            static_cast<uint8_t>(microseconds)};
}

// One track's events, unsorted. Notes and pedals come with their releases.
std::vector<TimedEvent> TrackEvents(std::mt19937_64& random, const SongShape& shape, int index) {
    // Both ends are included, so pick(0, 11) has twelve outcomes. high must not be below low.
    auto pick = [&random](int low, int high) {
        return low + static_cast<int>(random() % static_cast<uint64_t>(high - low + 1));
    };
    // Channels repeat after fifteen tracks: track 15 plays on channel 0 again, together with track
    // 0.
    const int channel = index % SongChannels;
    std::vector<TimedEvent> events;
    uint64_t tick = 0;
    if (index == 0) events.push_back({0, {0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08}});
    for (int i = 0; i < shape.eventsPerTrack; ++i) {
        // A gap of 0 puts events on the same tick. Only the gaps move tick on, not the lengths, so
        // notes overlap.
        tick += static_cast<uint64_t>(pick(0, shape.longestGap));
        // At least 1, so a release always sorts after its own start. With longestGap 10 the length
        // is 1 to 21, often reaching past the next events.
        const uint64_t length = static_cast<uint64_t>(pick(1, 2 * shape.longestGap + 1));
        const auto key = static_cast<uint8_t>(pick(24, 108));
        // Values 7 to 11 reach the default, so notes are the most frequent choice.
        switch (pick(0, 11)) {
            case 0:
                events.push_back({tick, Channel(0xB0, channel, {64, 127})});
                events.push_back({tick + length, Channel(0xB0, channel, {64, 0})});
                break;
            case 1:
                events.push_back(
                    {tick, Channel(0xC0, channel, {static_cast<uint8_t>(pick(0, 127))})});
                break;
            case 2:
                events.push_back(
                    {tick, Channel(0xB0, channel, {7, static_cast<uint8_t>(pick(0, 127))})});
                break;
            case 3:
                events.push_back({tick, Channel(0xE0, channel,
                                                {static_cast<uint8_t>(pick(0, 127)),
                                                 static_cast<uint8_t>(pick(0, 127))})});
                break;
            case 4:
                events.push_back(
                    {tick, Channel(0xD0, channel, {static_cast<uint8_t>(pick(0, 127))})});
                break;
            case 5:
                events.push_back(
                    {tick, Channel(0xA0, channel, {key, static_cast<uint8_t>(pick(0, 127))})});
                break;
            case 6:
                // Tempo changes go only into the first track, between 240 and 40 beats per minute;
                // in the other tracks this draw becomes a note.
                if (index == 0) {
                    events.push_back({tick, Tempo(static_cast<uint32_t>(pick(250000, 1500000)))});
                    break;
                }
                [[fallthrough]];
            default:
                // Velocity starts at 1 because a note-on with velocity 0 is a note-off.
                events.push_back(
                    {tick, Channel(0x90, channel, {key, static_cast<uint8_t>(pick(1, 127))})});
                // Both ways of writing a note-off.
                if (pick(0, 1) == 0) {
                    events.push_back({tick + length, Channel(0x80, channel, {key, 64})});
                } else {
                    events.push_back({tick + length, Channel(0x90, channel, {key, 0})});
                }
                break;
        }
    }
    return events;
}

smf::Bytes EncodeTrack(std::vector<TimedEvent> events) {
    // Stable, so events on one tick keep the order they were made in. If a key's note ends at tick
    // 15 and its next one starts there, the note-off was added earlier and goes out first; the
    // reverse would cut the new note.
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedEvent& a, const TimedEvent& b) { return a.tick < b.tick; });
    smf::Bytes data;
    uint64_t last = 0;
    auto append = [&data](const smf::Bytes& bytes) {
        data.insert(data.end(), bytes.begin(), bytes.end());
    };
    for (const TimedEvent& event : events) {
        // Sorted ticks keep this subtraction from going below zero: ticks 10, 10, 25 become deltas
        // 10, 0, 15.
        append(smf::VarLen(static_cast<uint32_t>(event.tick - last)));
        append(event.bytes);
        last = event.tick;
    }
    // End of track follows the last event at once, so every release is inside the track. A track
    // without events holds just this.
    append({0x00, 0xFF, 0x2F, 0x00});
    return data;
}

}  // namespace

smf::Bytes MakeSong(const SongShape& shape) {
    std::mt19937_64 random(shape.seed);
    // A single track makes a format 0 file, more than one a format 1 file.
    smf::Bytes file = smf::Header(shape.tracks > 1 ? 1 : 0, shape.tracks, shape.division);
    for (int index = 0; index < shape.tracks; ++index) {
        const smf::Bytes track = smf::Track(EncodeTrack(TrackEvents(random, shape, index)));
        file.insert(file.end(), track.begin(), track.end());
    }
    return file;
}

bool WriteSongFile(const std::string& path, const smf::Bytes& bytes) {
    // Binary mode keeps bytes equal to a line feed from being expanded on Windows. If the file
    // cannot be opened, the write does nothing and the result is false.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace stress

// Which notes the device has actually played and not yet ended, per channel, for the keyboard to
// light its keys by. The output thread writes it as it learns that a message has played: a song
// entry once the device asks for the one after it, an immediate-lane message as it is sent (a
// stop's note-offs clear the song's keys so, and leave the keys held live lit). Readers on any
// thread; every word is an atomic, so neither side locks, waits or allocates.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

namespace mpu {

struct QueueEntry;

constexpr int SOUNDING_CHANNELS = 16;
constexpr int SOUNDING_NOTES = 128;

struct SoundingKeys {
    // Bit n of word w of a channel: note 64 w + n sounds.
    std::array<std::array<std::atomic<uint64_t>, 2>, SOUNDING_CHANNELS> notes{};
    // Bumped after every change, so a reader that sees the same value twice can skip the map.
    std::atomic<uint64_t> generation{0};
};

// One channel message that changes what sounds: status 0 for none.
struct SoundingChange {
    uint8_t status = 0;
    uint8_t data1 = 0;
    uint8_t data2 = 0;
};

// The change a data entry (timing byte, then the message) makes once it plays; none for entries
// that cannot change what sounds.
SoundingChange SoundingChangeOf(const QueueEntry& entry);
// The change a bare channel message (status first) makes.
SoundingChange SoundingChangeOf(const uint8_t* message, int count);

// A message has played: a note-on sets its note, a note-off (or a note-on of velocity 0) clears
// it, All Sound Off (120), All Notes Off (123) and the mode messages after it (124..127) clear
// the channel. Anything else changes nothing. Output thread only.
void RecordSounded(SoundingKeys& keys, const SoundingChange& change);
// Nothing sounds any more.
void ClearSounding(SoundingKeys& keys);

// The readers' view, from any thread.
bool IsSounding(const SoundingKeys& keys, int channel, int note);
uint64_t SoundingGeneration(const SoundingKeys& keys);

// One channel's notes as two words (notes 0..63, 64..127), read one after the other: a reader
// may see a change to one word and not yet to the other, which the next read puts right.
struct ChannelNotes {
    uint64_t low;
    uint64_t high;
    bool Has(int note) const {
        return note >= 0 && note < SOUNDING_NOTES &&
               (((note < 64 ? low : high) >> (note & 63)) & 1u) != 0;
    }
};
ChannelNotes SoundingOn(const SoundingKeys& keys, int channel);

}  // namespace mpu

/*
 * Tracks which keys sound on each channel as one bit per note, in two 64-bit words.
 * SoundingChangeOf reduces a message to a small change, empty when it has no effect on the keys,
 * and RecordSounded applies that change to the bits. The generation rises only when a bit really
 * changes, so a reader can compare generations instead of bitmaps.
 */
#include "mpu/sounding_keys.h"

#include "midi/midi_bytes.h"
#include "mpu/event_queue.h"

namespace mpu {
namespace {

void Changed(SoundingKeys& keys) {
    keys.generation.fetch_add(1, std::memory_order_release);
}

// The note must be 0 to 127: note 60 is bit 60 of word 0, note 69 is bit 5 of word 1.
void SetNote(SoundingKeys& keys, int channel, int note, bool on) {
    std::atomic<uint64_t>& word =
        keys.notes[static_cast<size_t>(channel)][static_cast<size_t>(note >> 6)];
    const uint64_t bit = uint64_t{1} << (note & 63);
    const uint64_t before = on ? word.fetch_or(bit, std::memory_order_relaxed)
                               : word.fetch_and(~bit, std::memory_order_relaxed);
    // The old bit decides, so a repeated note-on or a stray note-off leaves the generation alone.
    // The bits are written first, and the release in Changed publishes them.
    if (((before & bit) != 0) != on) Changed(keys);
}

void ClearChannel(SoundingKeys& keys, int channel) {
    uint64_t before = 0;
    for (std::atomic<uint64_t>& word : keys.notes[static_cast<size_t>(channel)])
        before |= word.exchange(0, std::memory_order_relaxed);
    if (before != 0) Changed(keys);
}

bool ChangesWhatSounds(uint8_t status, uint8_t data1) {
    switch (midi::KindOf(status)) {
        case midi::KIND_NOTE_ON:
        case midi::KIND_NOTE_OFF:
            return true;
        case midi::KIND_CONTROLLER:
            // In the MIDI standard the mode messages from All Notes Off upward end the notes too.
            return data1 == midi::CC_ALL_SOUND_OFF || data1 >= midi::CC_ALL_NOTES_OFF;
        default:
            return false;
    }
}

}  // namespace

SoundingChange SoundingChangeOf(const uint8_t* message, int count) {
    if (count < 3 || !midi::IsChannelStatus(message[0])) return {};
    // The mask keeps the note within the range SetNote needs for its word index.
    const auto data1 = static_cast<uint8_t>(message[1] & 0x7F);
    if (!ChangesWhatSounds(message[0], data1)) return {};
    return SoundingChange{message[0], data1, static_cast<uint8_t>(message[2] & 0x7F)};
}

SoundingChange SoundingChangeOf(const QueueEntry& entry) {
    // Four bytes are one leading byte, skipped below, and a full three-byte message.
    if (entry.kind != ENTRY_DATA || entry.count < 4) return {};
    return SoundingChangeOf(entry.bytes + 1, entry.count - 1);
}

void RecordSounded(SoundingKeys& keys, const SoundingChange& change) {
    if (change.status == 0) return;
    const int channel = midi::ChannelOf(change.status);
    switch (midi::KindOf(change.status)) {
        case midi::KIND_NOTE_ON:
            // A note-on with velocity 0 counts as a note-off.
            SetNote(keys, channel, change.data1, change.data2 != 0);
            break;
        case midi::KIND_NOTE_OFF:
            SetNote(keys, channel, change.data1, false);
            break;
        case midi::KIND_CONTROLLER:
            // No controller number is tested here: the change must come from SoundingChangeOf,
            // which lets only the silencing ones through.
            ClearChannel(keys, channel);
            break;
        default:
            break;
    }
}

void ClearSounding(SoundingKeys& keys) {
    for (int channel = 0; channel < SOUNDING_CHANNELS; ++channel) ClearChannel(keys, channel);
}

bool IsSounding(const SoundingKeys& keys, int channel, int note) {
    if (channel < 0 || channel >= SOUNDING_CHANNELS) return false;
    return SoundingOn(keys, channel).Has(note);
}

uint64_t SoundingGeneration(const SoundingKeys& keys) {
    return keys.generation.load(std::memory_order_acquire);
}

ChannelNotes SoundingOn(const SoundingKeys& keys, int channel) {
    if (channel < 0 || channel >= SOUNDING_CHANNELS) return {0, 0};
    const auto& words = keys.notes[static_cast<size_t>(channel)];
    // The two words are loaded separately, so a change made meanwhile may show in one half only.
    return ChannelNotes{words[0].load(std::memory_order_relaxed),
                        words[1].load(std::memory_order_relaxed)};
}

}  // namespace mpu

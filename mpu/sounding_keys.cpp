#include "mpu/sounding_keys.h"

#include "mpu/event_queue.h"

namespace mpu {
namespace {

constexpr uint8_t STATUS_NOTE_OFF = 0x80;
constexpr uint8_t STATUS_NOTE_ON = 0x90;
constexpr uint8_t STATUS_CONTROL_CHANGE = 0xB0;
constexpr uint8_t CONTROLLER_ALL_SOUND_OFF = 120;
constexpr uint8_t CONTROLLER_ALL_NOTES_OFF = 123;

void Changed(SoundingKeys& keys) {
    keys.generation.fetch_add(1, std::memory_order_release);
}

void SetNote(SoundingKeys& keys, int channel, int note, bool on) {
    std::atomic<uint64_t>& word = keys.notes[channel][note >> 6];
    const uint64_t bit = uint64_t{1} << (note & 63);
    const uint64_t before = on ? word.fetch_or(bit, std::memory_order_relaxed)
                               : word.fetch_and(~bit, std::memory_order_relaxed);
    if (((before & bit) != 0) != on) Changed(keys);
}

void ClearChannel(SoundingKeys& keys, int channel) {
    uint64_t before = 0;
    for (std::atomic<uint64_t>& word : keys.notes[channel])
        before |= word.exchange(0, std::memory_order_relaxed);
    if (before != 0) Changed(keys);
}

}  // namespace

void RecordSounded(SoundingKeys& keys, const QueueEntry& entry) {
    // A data entry is a timing byte, then the message: status and one or two data bytes.
    if (entry.kind != ENTRY_DATA || entry.count < 4) return;
    const uint8_t status = entry.bytes[1];
    const int channel = status & 0x0F;
    const uint8_t data1 = entry.bytes[2] & 0x7F;
    const uint8_t data2 = entry.bytes[3];
    switch (status & 0xF0) {
        case STATUS_NOTE_ON:
            SetNote(keys, channel, data1, data2 != 0);
            break;
        case STATUS_NOTE_OFF:
            SetNote(keys, channel, data1, false);
            break;
        case STATUS_CONTROL_CHANGE:
            if (data1 == CONTROLLER_ALL_SOUND_OFF || data1 == CONTROLLER_ALL_NOTES_OFF)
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
    return ChannelNotes{keys.notes[channel][0].load(std::memory_order_relaxed),
                        keys.notes[channel][1].load(std::memory_order_relaxed)};
}

}  // namespace mpu

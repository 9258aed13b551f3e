/*
 * Keeps one byte per channel and key, with one bit for each holder, so a key is held while its
 * byte is not zero.
 */
#include "live/live_keys.h"

namespace live {

bool LiveKeys::Apply(const uint8_t* message, int count, uint8_t holder) {
    if (count < 3 || !midi::IsChannelStatus(message[0])) return false;
    const uint8_t kind = midi::KindOf(message[0]);
    if (kind != midi::KIND_NOTE_ON && kind != midi::KIND_NOTE_OFF) return false;
    std::atomic<uint8_t>& holds =
        holds_[static_cast<size_t>(midi::ChannelOf(message[0]))][message[1] & 0x7Fu];
    const uint8_t before = holds.load(std::memory_order_relaxed);
    // With holders 1 and 4 the byte is 5; when 4 lets go it becomes 1, which counts as a change
    // though the key stays held.
    const uint8_t after = kind == midi::KIND_NOTE_ON && message[2] > 0
                              ? static_cast<uint8_t>(before | holder)
                              : static_cast<uint8_t>(before & ~holder);
    if (after == before) return false;
    holds.store(after, std::memory_order_relaxed);
    // Bumped after the store, with release order, so a reader that acquires the new number also
    // sees the new hold.
    generation_.fetch_add(1, std::memory_order_release);
    return true;
}

void LiveKeys::Clear() {
    for (auto& channel : holds_) {
        for (auto& holds : channel) holds.store(0, std::memory_order_relaxed);
    }
    generation_.fetch_add(1, std::memory_order_release);
}

bool LiveKeys::Held(int channel, int key) const {
    if (channel < 0 || channel >= midi::CHANNEL_COUNT || key < 0 || key >= midi::KEY_COUNT)
        return false;
    return holds_[static_cast<size_t>(channel)][static_cast<size_t>(key)].load(
               std::memory_order_relaxed) > 0;
}

}  // namespace live

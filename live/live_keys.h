// The keys held live, per channel, for the screen keyboard to draw apart from the song's notes
// and for a stop to leave alone. Two sources may hold one key (the mouse and a MIDI keyboard):
// the key stays held until both have let go. A source holds a key once however often it plays it:
// its first note-off lets go, as a synthesizer ends the note at it. Written by whoever plays
// (LiveNotes serialises them), read on any thread without a lock.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "midi/midi_bytes.h"

namespace live {

class LiveKeys {
  public:
    // holder: one bit per source. A note-on (velocity > 0) holds its key for holder; a note-off
    // or a note-on of velocity 0 lets go of holder's hold. Other messages change nothing. Returns
    // whether a key changed.
    bool Apply(const uint8_t* message, int count, uint8_t holder);
    // Every hold let go (the window closes, or the device that heard them is gone).
    void Clear();

    bool Held(int channel, int key) const;
    // Bumped after every change, so a reader that sees the same value twice can skip the map.
    uint64_t Generation() const { return generation_.load(std::memory_order_acquire); }

  private:
    std::array<std::array<std::atomic<uint8_t>, midi::KEY_COUNT>, midi::CHANNEL_COUNT> holds_{};
    std::atomic<uint64_t> generation_{0};
};

}  // namespace live

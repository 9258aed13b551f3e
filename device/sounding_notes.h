// Which notes a stream of MIDI messages leaves sounding, counting the sustain pedal.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace device {

class SoundingNotes {
  public:
    // Follows one complete message. Note-on with velocity 0 is a note-off; All Notes Off (123) and
    // the mode messages 124..127 release every key of the channel; All Sound Off (120) silences it,
    // sustained notes too; Reset All Controllers (121) releases the pedal.
    void Apply(std::span<const uint8_t> message);
    void Clear();

    // Sounding: still down, or released while the channel's pedal was down. Sorted.
    std::vector<std::pair<int, int>> Sounding() const;
    // Times a key was started and not yet released (a key struck twice counts 2).
    int DownCount(int channel, int key) const { return down_[Index(channel, key)]; }
    bool PedalDown(int channel) const { return pedal_[static_cast<size_t>(channel)]; }

  private:
    static size_t Index(int channel, int key) { return static_cast<size_t>(channel * 128 + key); }
    void Release(int channel, int key);
    void ReleasePedal(int channel);

    std::array<uint16_t, 16 * 128> down_{};
    std::array<bool, 16 * 128> sustained_{};  // released while the pedal was down
    std::array<bool, 16> pedal_{};
};

}  // namespace device

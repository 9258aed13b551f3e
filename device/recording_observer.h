// An output for tests that records what the device plays.
#pragma once

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#include "device/midi_output.h"
#include "device/timed_midi_message.h"
#include "midi/note_tracker.h"

namespace device {

// Thread-safe: keeps every message and knows which notes (channel, key) are still sounding,
// counting sustain (a note held by CC 64 >= 64 sounds until the pedal is released).
class RecordingObserver : public MidiOutput {
  public:
    void Send(const OutgoingMessage& message) override;
    std::vector<TimedMidiMessage> Messages() const;
    // The messages from index first on (none when there are not that many yet), and how many
    // there are: for a test that follows a long capture as it grows.
    std::vector<TimedMidiMessage> MessagesFrom(size_t first) const;
    size_t Count() const;
    // Sorted by channel, then key.
    std::vector<std::pair<int, int>> SoundingNotes() const;
    void Clear();

  private:
    mutable std::mutex mutex_;
    std::vector<TimedMidiMessage> messages_;
    midi::NoteTracker notes_;
};

}  // namespace device

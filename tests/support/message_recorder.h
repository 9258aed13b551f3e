// An output for tests and benchmarks that records what the device plays, beside the chosen one
// (DeviceOptions::observer).
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "device/midi_output.h"
#include "midi/note_tracker.h"
#include "platform/clock.h"

namespace testsupport {

// A copy of an OutgoingMessage (device/midi_output.h), kept after the call that delivered it.
struct TimedMidiMessage {
    double seconds = 0;  // device time, since the first play start (0 before it)
    std::vector<uint8_t> bytes;
    double sentSeconds = 0;  // when the device handed it over, on the same scale
    // The recorder's clock's time when the device sent it (0 for a recorder without a clock): the
    // event queue stamps what has sounded on the same clock, so a test compares the two directly.
    double at = 0;
};

// Thread-safe: keeps every message and knows which notes (channel, key) are still sounding,
// counting sustain (a note held by CC 64 >= 64 sounds until the pedal is released).
class MessageRecorder : public device::MidiOutput {
  public:
    MessageRecorder() = default;
    // Each message also takes the clock's time when it comes; clock outlives the recorder's use.
    explicit MessageRecorder(const platform::Clock& clock) : clock_(&clock) {}

    void Send(const device::OutgoingMessage& message) override;
    std::vector<TimedMidiMessage> Messages() const;
    // The messages from index first on (none when there are not that many yet), and how many
    // there are: for a test that follows a long capture as it grows.
    std::vector<TimedMidiMessage> MessagesFrom(size_t first) const;
    size_t Count() const;
    // Sorted by channel, then key.
    std::vector<std::pair<int, int>> SoundingNotes() const;
    void Clear();
    // True once the messages satisfy condition, false after the timeout.
    bool WaitUntil(const std::function<bool(const std::vector<TimedMidiMessage>&)>& condition,
                   std::chrono::milliseconds timeout) const;

  private:
    const platform::Clock* clock_ = nullptr;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<TimedMidiMessage> messages_;
    midi::NoteTracker notes_;
};

}  // namespace testsupport

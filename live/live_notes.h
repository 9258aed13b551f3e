// The way every note played by hand takes: the mouse on the screen keyboard, the computer keys
// and a MIDI keyboard all hand their channel messages to one LiveNotes, which sends each to the
// device's immediate lane at once, keeps which keys are held live (the screen keyboard draws
// them, a stop leaves them sounding) and tells the listener (the recorder) what was played.
// Any thread may play; the plays are serialised by a short lock, so the lane, the held keys and
// the listener see them in one order. Not for a real-time audio thread: the lock may wait.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <span>

#include "live/live_keys.h"

namespace mpu {
struct EventQueue;
}

namespace live {

enum class LiveSource : uint8_t { Mouse, ComputerKeys, MidiInput };

// Hears every live message once it has gone to the device's lane, on the thread that played it,
// under LiveNotes' lock: it must be quick and must not play through the same LiveNotes.
class LiveListener {
  public:
    virtual ~LiveListener() = default;
    virtual void Heard(std::span<const uint8_t> message, LiveSource source) = 0;
};

class LiveNotes {
  public:
    explicit LiveNotes(mpu::EventQueue* queue = nullptr);

    // A whole channel message, status first (2 or 3 bytes). False, sending nothing, for
    // anything else or while there is no device.
    bool Play(std::span<const uint8_t> message, LiveSource source);
    // A whole system-exclusive message (0xF0 .. 0xF7), on the same lane in order with the
    // channel messages. The listener does not hear it: the keys and a recording are channel
    // messages. False, sending nothing, for anything else, while there is no device, or when the
    // lane has no room for it.
    bool PlaySystemExclusive(std::span<const uint8_t> message, LiveSource source);

    // The device the notes go to; null while there is none (its output is being changed). A
    // change lets go of every held key: the device that heard them has silenced them.
    void SetQueue(mpu::EventQueue* queue);
    // Null: none.
    void SetListener(std::shared_ptr<LiveListener> listener);

    const LiveKeys& Keys() const { return keys_; }
    // Told, on the thread that played and under the lock, after each change of the held keys: it
    // must be quick (the screen keyboard posts itself a redraw) and must not play. Empty: none;
    // once the call that empties it has returned, it is not called again.
    void SetKeysChanged(std::function<void()> changed);

  private:
    std::mutex mutex_;
    mpu::EventQueue* queue_ = nullptr;
    std::shared_ptr<LiveListener> listener_;
    LiveKeys keys_;
    std::function<void()> keysChanged_;
};

}  // namespace live

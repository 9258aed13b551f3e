/*
 * Passes live messages to the device's queue under one mutex, which also guards the held keys, the
 * listener and the callback. Play checks the message before locking, then queues it, updates the
 * keys, tells the listener and last reports a key change.
 */
#include "live/live_notes.h"

#include <utility>

#include "midi/midi_bytes.h"
#include "mpu/event_queue.h"

namespace live {

LiveNotes::LiveNotes(mpu::EventQueue* queue) : queue_(queue) {}

bool LiveNotes::Play(std::span<const uint8_t> message, LiveSource source) {
    if (message.empty() || !midi::IsChannelStatus(message[0])) return false;
    const int dataLength = midi::ChannelDataLength(message[0]);
    if (static_cast<int>(message.size()) != 1 + dataLength) return false;
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_ == nullptr) return false;
    mpu::QueueImmediateChannelMessage(*queue_, midi::ChannelOf(message[0]), message[0] & 0xF0,
                                      message[1], dataLength == 2 ? message[2] : 0);
    // Each source gets its own bit: MidiInput, the third, is 1 << 2 = 4.
    const bool keysChanged = keys_.Apply(message.data(), static_cast<int>(message.size()),
                                         static_cast<uint8_t>(1u << static_cast<int>(source)));
    if (listener_ != nullptr) listener_->Heard(message, source);
    if (keysChanged && keysChanged_) keysChanged_();
    return true;
}

bool LiveNotes::PlaySystemExclusive(std::span<const uint8_t> message, LiveSource) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (queue_ == nullptr) return false;
    return mpu::QueueImmediateSystemExclusive(*queue_, message.data(), message.size());
}

void LiveNotes::SetQueue(mpu::EventQueue* queue) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Setting the same queue again must not let go of keys that are still sounding.
    if (queue == queue_) return;
    queue_ = queue;
    keys_.Clear();
    if (keysChanged_) keysChanged_();
}

void LiveNotes::SetListener(std::shared_ptr<LiveListener> listener) {
    std::lock_guard<std::mutex> lock(mutex_);
    listener_ = std::move(listener);
}

void LiveNotes::SetKeysChanged(std::function<void()> changed) {
    // Waits for a Play under way, so the old callback is not running when this returns.
    std::lock_guard<std::mutex> lock(mutex_);
    keysChanged_ = std::move(changed);
}

}  // namespace live

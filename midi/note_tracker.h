// Which notes a stream of channel messages leaves sounding, counting the sustain pedal: the one
// tracker behind everything that must end what it started (the device at close, the sequencer at
// a song's end, tests that look for hanging notes).
//
// Rules: a note-on with velocity 0 is a note-off; a key struck twice needs two note-offs; All
// Notes Off (123) and the mode messages 124..127 release every key of the channel, which the
// pedal may still hold; All Sound Off (120) silences the channel, held notes too, but leaves the
// pedal where it is (it is a controller value, and later notes are still sustained); Reset All
// Controllers (121) releases the pedal. Header only; not thread-safe, one owner.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "midi/midi_bytes.h"

namespace midi {

class NoteTracker {
  public:
    void Apply(uint8_t status, uint8_t data1, uint8_t data2) {
        const uint8_t kind = KindOf(status);
        const int channel = ChannelOf(status);
        const int key = data1 & 0x7F;
        if (kind == KIND_NOTE_ON && data2 > 0) {
            uint16_t& count = down_[Index(channel, key)];
            if (count < UINT16_MAX) ++count;
            sustained_[Index(channel, key)] = false;
        } else if (kind == KIND_NOTE_OFF || kind == KIND_NOTE_ON) {
            Release(channel, key);
        } else if (kind == KIND_CONTROLLER) {
            ApplyController(channel, data1, data2);
        }
    }
    // One complete message; shorter ones than a note or controller change nothing.
    void Apply(std::span<const uint8_t> message) {
        if (message.size() >= 3) Apply(message[0], message[1], message[2]);
    }
    void Clear() {
        down_.fill(0);
        sustained_.fill(false);
        pedal_.fill(false);
    }

    // Times a key was started and not yet released.
    int DownCount(int channel, int key) const { return down_[Index(channel, key)]; }
    bool PedalDown(int channel) const { return pedal_[static_cast<size_t>(channel & 0x0F)]; }
    // Still down, or released while the channel's pedal was down.
    bool Sounding(int channel, int key) const {
        return down_[Index(channel, key)] > 0 || sustained_[Index(channel, key)];
    }
    // What ends every note still down, each message handed to send(status, data1, data2) as it
    // comes: first the pedal let go on each channel that holds it, so that the notes it holds end
    // with it, then a note-off for every start still open, once for each. send may apply each
    // message to this tracker.
    template <typename Send>
    void ForEachRelease(Send send) const {
        for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
            if (PedalDown(channel))
                send(StatusOf(KIND_CONTROLLER, channel), CC_SUSTAIN, uint8_t{0});
        }
        for (int channel = 0; channel < CHANNEL_COUNT; ++channel) {
            for (int key = 0; key < KEY_COUNT; ++key) {
                for (int count = DownCount(channel, key); count > 0; --count) {
                    send(StatusOf(KIND_NOTE_OFF, channel), static_cast<uint8_t>(key), uint8_t{0});
                }
            }
        }
    }

    // (channel, key) pairs that sound, sorted.
    std::vector<std::pair<int, int>> SoundingNotes() const {
        std::vector<std::pair<int, int>> notes;
        for (int channel = 0; channel < CHANNEL_COUNT; ++channel)
            for (int key = 0; key < KEY_COUNT; ++key)
                if (Sounding(channel, key)) notes.emplace_back(channel, key);
        return notes;
    }

  private:
    static size_t Index(int channel, int key) {
        return static_cast<size_t>((channel & 0x0F) * KEY_COUNT + (key & 0x7F));
    }
    void ApplyController(int channel, uint8_t controller, uint8_t value) {
        if (controller == CC_SUSTAIN) {
            if (value >= 64) {
                pedal_[static_cast<size_t>(channel)] = true;
            } else {
                ReleasePedal(channel);
            }
        } else if (controller == CC_ALL_SOUND_OFF) {
            for (int key = 0; key < KEY_COUNT; ++key) {
                down_[Index(channel, key)] = 0;
                sustained_[Index(channel, key)] = false;
            }
        } else if (controller == CC_RESET_ALL_CONTROLLERS) {
            ReleasePedal(channel);
        } else if (controller >= CC_ALL_NOTES_OFF) {
            for (int key = 0; key < KEY_COUNT; ++key) {
                if (down_[Index(channel, key)] == 0) continue;
                down_[Index(channel, key)] = 1;
                Release(channel, key);
            }
        }
    }
    void Release(int channel, int key) {
        uint16_t& count = down_[Index(channel, key)];
        if (count == 0) return;
        if (--count == 0 && pedal_[static_cast<size_t>(channel)])
            sustained_[Index(channel, key)] = true;
    }
    void ReleasePedal(int channel) {
        pedal_[static_cast<size_t>(channel)] = false;
        for (int key = 0; key < KEY_COUNT; ++key) sustained_[Index(channel, key)] = false;
    }

    std::array<uint16_t, CHANNEL_COUNT * KEY_COUNT> down_{};
    std::array<bool, CHANNEL_COUNT * KEY_COUNT> sustained_{};
    std::array<bool, CHANNEL_COUNT> pedal_{};
};

}  // namespace midi

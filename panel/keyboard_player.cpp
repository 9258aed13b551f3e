#include "panel/keyboard_player.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "live/live_notes.h"
#include "midi/midi_bytes.h"
#include "panel/hit_test.h"
#include "sequencer/playback_control.h"

namespace panel {
namespace {

// The keys' notes and program changes are played live: they go by the device's immediate lane,
// sound at once, ahead of a playing song's queued entries, never wait for room, and are not song
// entries that a Stop discards or refuses.
void SendKeyNote(const PanelOutput& output, int channel, int key, int velocity) {
    if (output.live == nullptr) return;
    const std::array<uint8_t, 3> message = {midi::StatusOf(midi::KIND_NOTE_ON, channel),
                                            static_cast<uint8_t>(BaseNote + key),
                                            static_cast<uint8_t>(velocity & 0x7F)};
    output.live->Play(message, live::LiveSource::Mouse);
}

void QueueKeyNote(const PanelOutput& output, int channel, int key, int on) {
    SendKeyNote(output, channel, key, on ? *output.velocity : 0);
}

bool StrikeOn(const PanelOutput& output) {
    return output.options != nullptr && output.options->strikeVelocity;
}

// y: where the key was struck, for the strike velocity.
void PlayKey(KeyboardState& state, const PanelOutput& output, const KeyboardGeometry& geometry,
             int key, int y) {
    KeyInfo& info = state.keys[static_cast<size_t>(key)];
    const int channel = state.channel - 1;
    info.pressed = 1;
    info.soundingChannels = static_cast<uint16_t>(info.soundingChannels | (1u << (channel & 0x0F)));
    const int velocity =
        StrikeOn(output) ? StrikeVelocity(*output.velocity, y, KeyY(info, geometry.keyboardHeight),
                                          geometry.keyboardHeight)
                         : *output.velocity;
    SendKeyNote(output, channel, key, velocity);
}

// The note-off goes to every channel the key's note-ons went to: a note-off on the channel the
// spin button shows now would leave a note started on another channel sounding for ever. A key
// that does not sound gets its note-off on the current channel.
void SilenceKey(KeyboardState& state, const PanelOutput& output, int key) {
    KeyInfo& info = state.keys[static_cast<size_t>(key)];
    info.pressed = 0;
    const uint16_t channels = info.soundingChannels;
    info.soundingChannels = 0;
    if (channels == 0) {
        QueueKeyNote(output, state.channel - 1, key, 0);
        return;
    }
    for (int channel = 0; channel < 16; ++channel) {
        if (channels & (1u << channel)) QueueKeyNote(output, channel, key, 0);
    }
}

bool Inside(const KeyboardGeometry& geometry, int x, int y) {
    return IsInsideKeyboard(x, y, geometry.keyboardHeight, geometry.keyUnit);
}

int KeyAt(const KeyboardGeometry& geometry, int x, int y) {
    return HitTestKey(x, y, geometry.keyboardHeight, geometry.keyUnit);
}

}  // namespace

int StrikeVelocity(int velocity, int y, int keyBottom, int keyboardHeight) {
    if (velocity <= 0) return 0;
    const int span = keyboardHeight - keyBottom;
    if (span <= 0) return velocity;
    const int depth = std::clamp(keyboardHeight - y, 0, span);
    return 1 + (velocity - 1) * depth / span;
}

void Button1Down(KeyboardState& state, const PanelOutput& output, const KeyboardGeometry& geometry,
                 int x, int y) {
    state.button1Down = true;
    // A press on the control band, or outside the window while button 2 holds the capture,
    // sounds nothing; currentKey stays, so dragging onto the keys then glides.
    if (y >= geometry.keyboardHeight || !Inside(geometry, x, y)) return;
    state.currentKey = KeyAt(geometry, x, y);
    PlayKey(state, output, geometry, state.currentKey, y);
}

void MouseMove(KeyboardState& state, const PanelOutput& output, const KeyboardGeometry& geometry,
               int x, int y) {
    if (!state.button1Down) return;
    if (Inside(geometry, x, y)) {
        const int key = KeyAt(geometry, x, y);
        if (key == state.currentKey) return;
        if (!Holding(state)) SilenceKey(state, output, state.currentKey);
        state.currentKey = key;
        PlayKey(state, output, geometry, key, y);
        return;
    }
    // Every move outside queues one more note-off for the same note, as the MIDI receiver
    // would get from a drag that leaves the keys; a repeated note-off is harmless.
    if (!Holding(state)) SilenceKey(state, output, state.currentKey);
}

void Button1Up(KeyboardState& state, const PanelOutput& output, const KeyboardGeometry& geometry,
               int x, int y) {
    state.button1Down = false;
    if (Holding(state)) return;  // the last key sounds on until the hold ends
    SilenceKey(state, output, Inside(geometry, x, y) ? KeyAt(geometry, x, y) : state.currentKey);
}

void Button2Down(KeyboardState& state) {
    state.holding = true;
}

void Button2Up(KeyboardState& state, const PanelOutput& output) {
    state.holding = false;
    if (!Holding(state)) ReleaseHeldKeys(state, output);
}

void HoldKeyUp(KeyboardState& state, const PanelOutput& output) {
    state.keyHolding = false;
    if (!Holding(state)) ReleaseHeldKeys(state, output);
}

bool LoseMouse(KeyboardState& state, const PanelOutput& output) {
    const bool wasHolding = state.holding;
    state.button1Down = false;
    state.holding = false;
    SilenceKeys(state, output);
    return wasHolding;
}

void ReleaseHeldKeys(KeyboardState& state, const PanelOutput& output) {
    for (int key = 0; key < KEY_COUNT; ++key) {
        if (state.button1Down && key == state.currentKey) continue;
        if (state.keys[static_cast<size_t>(key)].pressed) SilenceKey(state, output, key);
    }
}

void SilenceKeys(KeyboardState& state, const PanelOutput& output) {
    for (int key = 0; key < KEY_COUNT; ++key) {
        if (state.keys[static_cast<size_t>(key)].pressed) SilenceKey(state, output, key);
    }
}

void ChannelChanged(KeyboardState& state, int value) {
    state.channel = value;
}

void ProgramChanged(KeyboardState& state, const PanelOutput& output, int value) {
    if (output.filterFlags->load() & sequencer::FILTER_PROGRAM_FROM_KEYBOARD) return;
    state.program = value;
    if (output.live == nullptr) return;
    const std::array<uint8_t, 2> message = {
        midi::StatusOf(midi::KIND_PROGRAM_CHANGE, state.channel - 1),
        static_cast<uint8_t>((state.program - 1) & 0x7F)};
    output.live->Play(message, live::LiveSource::Mouse);
}

}  // namespace panel

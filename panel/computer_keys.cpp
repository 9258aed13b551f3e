/*
 * Maps computer keys to piano roles and keeps the account of which notes they sound. Two records
 * work together: one remembers, for each key that is down, the channel and note its press started;
 * the other marks notes still sounding, which can outlast the key under a hold. A note ends once
 * no key down claims it and no hold keeps it, or when the caller ends the holds or all keys. The
 * mark is cleared as the note's end is sent, so a note is not ended twice.
 */
#include "panel/computer_keys.h"

#include <QtCore/qnamespace.h>

#include "live/live_notes.h"
#include "midi/midi_bytes.h"

namespace panel {
namespace {

struct KeyStep {
    int qtKey;
    uint32_t inputCode;  // the Linux input code of the key's position
};

// Index: the step above the lower row's C.
constexpr KeyStep STEPS[COMPUTER_KEY_STEPS] = {
    {Qt::Key_Z, 44}, {Qt::Key_S, 31}, {Qt::Key_X, 45}, {Qt::Key_D, 32}, {Qt::Key_C, 46},
    {Qt::Key_V, 47}, {Qt::Key_G, 34}, {Qt::Key_B, 48}, {Qt::Key_H, 35}, {Qt::Key_N, 49},
    {Qt::Key_J, 36}, {Qt::Key_M, 50}, {Qt::Key_Q, 16}, {Qt::Key_2, 3},  {Qt::Key_W, 17},
    {Qt::Key_3, 4},  {Qt::Key_E, 18}, {Qt::Key_R, 19}, {Qt::Key_5, 6},  {Qt::Key_T, 20},
    {Qt::Key_6, 7},  {Qt::Key_Y, 21}, {Qt::Key_7, 8},  {Qt::Key_U, 22},
};
// The Z key, input code 44, therefore arrives as scan code 52.
constexpr uint32_t INPUT_CODE_OFFSET = 8;  // X11's and Wayland's key codes

// A velocity of 0 makes this note-on a note-off, as MIDI defines it; EndNote relies on that.
// Without a live output nothing is sent, though the callers' records still change.
void SendNote(const PanelOutput& output, int channel, int note, int velocity) {
    if (output.live == nullptr) return;
    const std::array<uint8_t, 3> message = {midi::StatusOf(midi::KIND_NOTE_ON, channel),
                                            static_cast<uint8_t>(note & 0x7F),
                                            static_cast<uint8_t>(velocity & 0x7F)};
    output.live->Play(message, live::LiveSource::ComputerKeys);
}

// Two keys can share a note after an octave move: Q at octave 3 starts 48 + 12 = 60, and Z at
// octave 4 starts 60 too. Letting go of one must not silence the other.
bool SomeKeyDownSounds(const ComputerKeys& keys, int channel, int note) {
    for (const auto& started : keys.down) {
        if (started && started->channel == channel && started->note == note) return true;
    }
    return false;
}

void EndNote(ComputerKeys& keys, const PanelOutput& output, int channel, int note) {
    uint16_t& channels = keys.sounding[static_cast<size_t>(note)];
    if (!(channels & (1u << channel))) return;
    channels = static_cast<uint16_t>(channels & ~(1u << channel));
    SendNote(output, channel, note, 0);
}

}  // namespace

ComputerKeyRole RoleOfKey(int qtKey, uint32_t scanCode, bool scanCodesArePositions) {
    switch (qtKey) {
        case Qt::Key_PageDown:
            return {ComputerKeyRole::OCTAVE_DOWN};
        case Qt::Key_PageUp:
            return {ComputerKeyRole::OCTAVE_UP};
        case Qt::Key_Space:
            return {ComputerKeyRole::HOLD};
        default:
            break;
    }
    // Codes up to 8, such as the 0 of an event without a scan code, cannot be a position and go to
    // the Qt key lookup below. On a French layout the key printed A sits where a US one has Q: its
    // code 24 matches 16 + 8 and gives step 12.
    if (scanCodesArePositions && scanCode > INPUT_CODE_OFFSET) {
        for (int step = 0; step < COMPUTER_KEY_STEPS; ++step) {
            if (STEPS[step].inputCode + INPUT_CODE_OFFSET == scanCode)
                return {ComputerKeyRole::NOTE, step};
        }
        return {};
    }
    for (int step = 0; step < COMPUTER_KEY_STEPS; ++step) {
        if (STEPS[step].qtKey == qtKey) return {ComputerKeyRole::NOTE, step};
    }
    return {};
}

void ComputerKeyDown(ComputerKeys& keys, const KeyboardState& state, const PanelOutput& output,
                     int step) {
    if (step < 0 || step >= COMPUTER_KEY_STEPS) return;
    auto& down = keys.down[static_cast<size_t>(step)];
    if (down) return;
    // The panel counts channels from 1, MIDI from 0: channel 1 becomes 0 and 16 becomes 15.
    const int channel = (state.channel - 1) & 0x0F;
    // At most 84 + 23 = 107 while the octave stays in its range, so the index into sounding is
    // within its 128 entries.
    const int note = OctaveBaseNote(keys.octave) + step;
    down = ComputerKeys::Started{channel, note};
    uint16_t& channels = keys.sounding[static_cast<size_t>(note)];
    channels = static_cast<uint16_t>(channels | (1u << channel));
    SendNote(output, channel, note, output.velocity != nullptr ? *output.velocity : 127);
}

void ComputerKeyUp(ComputerKeys& keys, const KeyboardState& state, const PanelOutput& output,
                   int step) {
    if (step < 0 || step >= COMPUTER_KEY_STEPS) return;
    auto& down = keys.down[static_cast<size_t>(step)];
    if (!down) return;
    const ComputerKeys::Started started = *down;
    // Cleared before the search below, or the key would find its own entry and its note would
    // never end. Under a hold the sounding bit stays set, which is how ReleaseHeldComputerNotes
    // finds the note later.
    down.reset();
    if (Holding(state) || SomeKeyDownSounds(keys, started.channel, started.note)) return;
    EndNote(keys, output, started.channel, started.note);
}

// A move past either end is refused whole, not clamped: from octave 5, a move by 2 leaves 5.
bool MoveOctave(ComputerKeys& keys, int by) {
    const int octave = keys.octave + by;
    if (octave < LOWEST_OCTAVE || octave > HIGHEST_OCTAVE) return false;
    keys.octave = octave;
    return true;
}

// The hold itself is not looked at, so the caller must make sure it has ended; called earlier,
// this cuts notes still being held.
void ReleaseHeldComputerNotes(ComputerKeys& keys, const PanelOutput& output) {
    for (int note = 0; note < 128; ++note) {
        for (int channel = 0; channel < 16; ++channel) {
            if (keys.sounding[static_cast<size_t>(note)] & (1u << channel) &&
                !SomeKeyDownSounds(keys, channel, note))
                EndNote(keys, output, channel, note);
        }
    }
}

void EndComputerKeys(ComputerKeys& keys, const PanelOutput& output) {
    // The keys must be cleared first: the call below spares notes whose key is down. A release
    // that arrives afterwards finds no entry and does nothing.
    for (auto& down : keys.down) down.reset();
    ReleaseHeldComputerNotes(keys, output);
}

// Also true for notes that only a hold keeps sounding, with no key down.
bool AnyComputerNoteSounds(const ComputerKeys& keys) {
    for (const uint16_t channels : keys.sounding) {
        if (channels != 0) return true;
    }
    return false;
}

}  // namespace panel

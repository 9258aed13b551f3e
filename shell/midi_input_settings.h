// What the MIDI Input dialog chooses, kept in the profile, and how it is put into effect: which
// sources are connected to the window's MIDI input, whether their notes play on their own
// channel or on the Ch: spin button's, and whether their system exclusive goes on to the device.
// Main thread only.
#pragma once

#include <vector>

#include "inputs/midi_sources.h"

namespace shell {

class SettingsProfile;
struct AppState;

// "MidiIn1" .. "MidiIn16", each a string "jack:NAME" or "alsa:NAME"; unused ones are empty.
constexpr char KEY_MIDI_INPUT_SOURCE_PREFIX[] = "MidiIn";
constexpr int MIDI_INPUT_SOURCES_MAX = 16;
constexpr char KEY_MIDI_INPUT_ON_CH[] = "MidiInOnCh";  // 4 bytes, int32: 1 plays on the Ch: channel
constexpr char KEY_MIDI_INPUT_SYSEX[] = "MidiInSysex";  // 4 bytes, int32: 1 passes system exclusive

struct MidiInputSettings {
    std::vector<inputs::MidiSource> sources;  // the first MIDI_INPUT_SOURCES_MAX are kept
    bool onPlayChannel = false;               // false: on the keyboard's own channel
    bool passSystemExclusive = false;
};

MidiInputSettings ReadMidiInputSettings(const SettingsProfile& profile);
void WriteMidiInputSettings(SettingsProfile& profile, const MidiInputSettings& settings);

// As the program starts: the input opened on the device's JACK client or the ALSA sequencer,
// the profile's settings read, and the sources chosen before connected where they are there now.
void StartMidiInput(AppState& state, const SettingsProfile& profile);

// The routing of state.midiInput from state.midiInputSettings and state.playChannel; nothing
// without an input.
void ApplyMidiInputRouting(AppState& state);
// Every connection to the input is replaced by the settings' sources. Those it could not connect
// (absent now, or of the system the input is not on).
std::vector<inputs::MidiSource> ConnectMidiInputSources(AppState& state);

}  // namespace shell

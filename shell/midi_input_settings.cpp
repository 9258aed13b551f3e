/*
 * Carries the MIDI input choices from the profile to the open input. At start-up the input is
 * opened, the settings are read into the shared state, the routing is set and the sources are
 * connected, in that order. Routing and connecting work from the state alone, so they can be
 * repeated whenever it changes, and both cope with there being no input.
 */
#include "shell/midi_input_settings.h"

#include <algorithm>
#include <string>

#include "inputs/midi_input.h"
#include "shell/app_state.h"
#include "shell/settings_profile.h"

namespace shell {

namespace {

// Keys count from 1: index 0 gives "MidiIn1", index 15 "MidiIn16".
std::string SourceKey(int index) {
    return KEY_MIDI_INPUT_SOURCE_PREFIX + std::to_string(index + 1);
}

}  // namespace

MidiInputSettings ReadMidiInputSettings(const SettingsProfile& profile) {
    MidiInputSettings settings;
    for (int i = 0; i < MIDI_INPUT_SOURCES_MAX; ++i) {
        std::string text;
        // A missing key is skipped and does not end the list: with "MidiIn2" absent, "MidiIn3" is
        // still read and moves up to second place.
        if (!profile.QueryString(SourceKey(i).c_str(), text)) continue;
        const std::optional<inputs::MidiSource> source = inputs::ParseSourceText(text);
        // Text that does not parse and a source already in the list are both dropped, so each
        // source is connected once.
        if (source && std::find(settings.sources.begin(), settings.sources.end(), *source) ==
                          settings.sources.end())
            settings.sources.push_back(*source);
    }
    int32_t value = 0;
    // A missing key keeps the default; a stored number other than 1 means off.
    if (profile.QueryInt32(KEY_MIDI_INPUT_ON_CH, value)) settings.onPlayChannel = value == 1;
    if (profile.QueryInt32(KEY_MIDI_INPUT_SYSEX, value)) settings.passSystemExclusive = value == 1;
    return settings;
}

void WriteMidiInputSettings(SettingsProfile& profile, const MidiInputSettings& settings) {
    // Every key is written, the unused ones empty, so a shorter list leaves no stale entry.
    for (int i = 0; i < MIDI_INPUT_SOURCES_MAX; ++i) {
        const auto index = static_cast<size_t>(i);
        const std::string text = index < settings.sources.size()
                                     ? inputs::SourceText(settings.sources[index])
                                     : std::string();
        std::string stored;
        const bool present = profile.QueryString(SourceKey(i).c_str(), stored);
        // A key is left alone when it already holds the text, or when it is absent and the text
        // would be empty.
        if (present ? stored == text : text.empty()) continue;
        profile.WriteString(SourceKey(i).c_str(), text);
    }
    profile.WriteInt32(KEY_MIDI_INPUT_ON_CH, settings.onPlayChannel ? 1 : 0);
    profile.WriteInt32(KEY_MIDI_INPUT_SYSEX, settings.passSystemExclusive ? 1 : 0);
}

void StartMidiInput(AppState& state, const SettingsProfile& profile) {
    state.midiInput = inputs::MidiInput::Open(*state.liveNotes);
    state.midiInputSettings = ReadMidiInputSettings(profile);
    // Set before the sources are connected, so their first notes already follow the chosen
    // routing.
    ApplyMidiInputRouting(state);
    ConnectMidiInputSources(state);
}

void ApplyMidiInputRouting(AppState& state) {
    if (state.midiInput == nullptr) return;
    inputs::InputRouting& routing = state.midiInput->Routing();
    routing.channel.store(
        state.midiInputSettings.onPlayChannel ? state.playChannel : inputs::OWN_CHANNEL,
        std::memory_order_release);
    routing.passSystemExclusive.store(state.midiInputSettings.passSystemExclusive,
                                      std::memory_order_release);
}

std::vector<inputs::MidiSource> ConnectMidiInputSources(AppState& state) {
    std::vector<inputs::MidiSource> missed;
    // Without an input, every chosen source counts as missed.
    if (state.midiInput == nullptr) return state.midiInputSettings.sources;
    state.midiInput->DisconnectAll();
    for (const inputs::MidiSource& source : state.midiInputSettings.sources) {
        if (!state.midiInput->Connect(source)) missed.push_back(source);
    }
    return missed;
}

}  // namespace shell

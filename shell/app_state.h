// What the main window, the commands, the dialogs and help share for the whole run. Built by
// the program's entry point (or a test) before the main window; main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "inputs/midi_input.h"
#include "live/live_notes.h"
#include "live/live_recorder.h"
#include "panel/key_options.h"
#include "panel/led_state.h"
#include "shell/midi_input_settings.h"

class QWidget;

namespace mpu {
struct MpuOutput;
}
namespace sequencer {
struct Sequencer;
}
namespace song {
class SongFile;
}

namespace shell {

class SettingsProfile;
class HelpSystem;
class OutputSwitch;

struct AppState {
    // Both are replaced when another MIDI output is chosen (OutputSwitch): read them at each
    // use, never keep them.
    mpu::MpuOutput* output = nullptr;
    sequencer::Sequencer* sequencer = nullptr;  // holds Playing, SongEnded, FilterFlags
    OutputSwitch* outputs = nullptr;            // null in rigs that build the chain themselves
    SettingsProfile* profile = nullptr;
    HelpSystem* help = nullptr;  // null when no help library was found

    // Every note played by hand goes through it (the screen keyboard, the computer keys, a MIDI
    // keyboard); it points at the device's queue while there is one.
    std::unique_ptr<live::LiveNotes> liveNotes = std::make_unique<live::LiveNotes>();

    std::unique_ptr<song::SongFile> songFile;  // the open song, or none
    std::string songPath;                      // its file; empty with none
    int32_t velocity = 127;                    // Velocity: notes played with the mouse
    std::string openDirectory;                 // "OpenDir" kept for this run

    // What is played live, recorded while File > Record is on; the live notes' listener once the
    // commands exist (InstallRecorder).
    std::shared_ptr<live::LiveRecorder> recorder;

    // Set by the main window once it exists.
    QWidget* mainFrame = nullptr;
    std::function<void(panel::LedState state)> setPlaybackLed;  // the "PB " LED
    // The song or the point in it changed: the position display reads it again.
    std::function<void()> positionMoved;
    // Around a change of output: the window ends its held keys before, and points its keys at
    // the new queue after.
    std::function<void()> beforeOutputChange;
    std::function<void()> afterOutputChange;

    // The computer keys as a piano ("CompKeys") and the velocity from where a key is struck
    // ("StrikeVelo"); the window reads them at each key. keyOptionsChanged (set by the window)
    // follows a change.
    panel::KeyOptions keyOptions;
    std::function<void()> keyOptionsChanged;
    // The MIDI keyboard's way in: null when neither JACK nor the ALSA sequencer runs. Its
    // settings (the MIDI Input dialog's) and the Ch: spin button's channel, 0..15, route it.
    std::unique_ptr<inputs::MidiInput> midiInput;
    MidiInputSettings midiInputSettings;
    int playChannel = 0;
};

}  // namespace shell

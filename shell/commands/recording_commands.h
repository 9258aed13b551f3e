// File > Record and File > Save Recording..., and the offer to save a take before something
// would lose it (Open, a new take, closing the window). Main thread only.
#pragma once

class QWidget;

namespace shell {

struct AppState;

// Makes state.recorder, timed by the song the state plays, the live notes' listener.
void InstallRecorder(AppState& state);

// Record: ends the take being recorded, or starts a new one (an unsaved take is offered for
// saving first; Cancel leaves it and records nothing).
void ToggleRecording(AppState& state, QWidget& frame);

// Save Recording...: ends the take if it is still being recorded, asks where, and writes it as a
// Standard MIDI File. A file that cannot be written is reported and the take is kept unsaved.
// True once saved.
bool SaveRecording(AppState& state, QWidget& frame);

// With an unsaved take: "Save", "Discard" or "Cancel". True when the caller may go on (saved or
// discarded, or nothing to lose); false for Cancel, or a save that did not happen.
bool OfferUnsavedRecording(AppState& state, QWidget& frame);

}  // namespace shell

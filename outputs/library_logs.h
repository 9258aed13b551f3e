// ALSA, JACK, FluidSynth and RtMidi print their own diagnostics on standard error, several lines
// for one failed open. The device reports a failure in one line of its own instead: the
// libraries' messages are kept here and the last error goes into that line.
#pragma once

#include <string>

namespace device {

// Installs the libraries' log handlers once; safe to call from any thread.
void QuietAudioLibraries();
// Records a library's error message (the handlers call it; so do the outputs for RtMidi).
void RecordLibraryError(const std::string& message);
// The last error recorded since the previous call, trimmed, or empty.
std::string TakeLibraryError();

}  // namespace device

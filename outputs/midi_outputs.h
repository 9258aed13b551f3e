// Opening the device's outputs: each backend, and the set the device options choose.
#pragma once

#include <memory>
#include <string>

#include "device/midi_output.h"

namespace device {

struct AudioSettings;
struct DeviceOptions;

// Why an output could not be opened, and what to do about it.
struct OutputFailure {
    std::string reason;
    std::string hint;  // empty: choose another MPU401_OUTPUT
};

std::unique_ptr<MidiOutput> OpenNullOutput();
std::unique_ptr<MidiOutput> OpenSynthOutput(const std::string& soundFont,
                                            const AudioSettings& audio, bool closeWhenHeard,
                                            OutputFailure* failure);
// From any thread, a signal's watch among them: synthesizer outputs closing now or later fade out
// over a few milliseconds instead of letting the song ring out to its end.
void HurryOutputClose();
// Silences longer than maxSilenceSeconds (0: no limit) are cut from the file, each with a line.
// A sampleRate of 0 renders at 44.1 kHz.
std::unique_ptr<MidiOutput> OpenWavOutput(const std::string& path, const std::string& soundFont,
                                          int sampleRate, double maxSilenceSeconds,
                                          OutputFailure* failure);
// nameFilter empty: the first port that is not the system's MIDI Through port.
std::unique_ptr<MidiOutput> OpenPortOutput(const std::string& nameFilter,
                                           const std::string& midiApi, OutputFailure* failure);
std::unique_ptr<MidiOutput> OpenCaptureOutput(const std::string& path, OutputFailure* failure);

// Runs slow's work on a thread of its own, fed through a preallocated ring: Send only copies the
// message in. Close drains the ring, then closes slow.
std::unique_ptr<MidiOutput> OnItsOwnThread(std::unique_ptr<MidiOutput> slow);

// The output the options choose, with the capture file and the observer alongside. On failure
// returns null and sets *errorLine to the one line to print.
std::unique_ptr<MidiOutput> OpenMidiOutputs(const DeviceOptions& options, std::string* errorLine);

}  // namespace device

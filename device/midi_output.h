// The device's MIDI outputs behind one small interface, chosen when the device opens.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace device {

struct DeviceOptions;

class MidiOutput {
  public:
    virtual ~MidiOutput() = default;
    // One complete message, at seconds since the first play start. Called under the device's
    // lock, so never concurrently.
    virtual void Send(double seconds, std::span<const uint8_t> message) = 0;
    // The device closes at seconds: render what is left, flush, report a failed file.
    virtual void Close(double seconds) { (void)seconds; }
};

// Why an output could not be opened, and what to do about it.
struct OutputFailure {
    std::string reason;
    std::string hint;  // empty: choose another MPU401_OUTPUT
};

std::unique_ptr<MidiOutput> OpenNullOutput();
std::unique_ptr<MidiOutput> OpenSynthOutput(const std::string& soundFont, OutputFailure* failure);
std::unique_ptr<MidiOutput> OpenWavOutput(const std::string& path, const std::string& soundFont,
                                          OutputFailure* failure);
// nameFilter empty: the first port that is not the system's MIDI Through port.
std::unique_ptr<MidiOutput> OpenPortOutput(const std::string& nameFilter,
                                           const std::string& midiApi, OutputFailure* failure);
std::unique_ptr<MidiOutput> OpenCaptureOutput(const std::string& path, OutputFailure* failure);

// The output the options choose, with the capture file and the observer alongside. On failure
// returns null and sets *errorLine to the one line to print.
std::unique_ptr<MidiOutput> OpenMidiOutputs(const DeviceOptions& options, std::string* errorLine);

}  // namespace device

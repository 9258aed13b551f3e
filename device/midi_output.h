// The device's MIDI outputs behind one small interface, chosen when the device opens.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace device {

struct AudioSettings;
class DeviceClock;
struct DeviceOptions;

// One complete message the device sends, valid during the call that receives it. Both times are
// seconds since the first play start on the device's clock.
struct OutgoingMessage {
    // Where the message belongs on the device's clock grid: the time of the clock it played on,
    // also when the host answered too late for it. Exact, also on the real clock, so outputs that
    // can schedule (a file, a sample or frame position) place each message by it.
    double seconds = 0;
    // When the device handed it over: later than `seconds` by the wake-up lateness of the
    // device's thread, or by the host's when it answered late. Outputs map their own clocks to
    // the device's with it.
    double sentSeconds = 0;
    std::span<const uint8_t> bytes;
    // Sent at once by the host's "want to send" (a key played, a stop's silence), not at a clock
    // of the song: an output with latency of its own plays it as soon as it can.
    bool immediate = false;
};

class MidiOutput {
  public:
    virtual ~MidiOutput() = default;
    // Called under the device's lock, so never concurrently, in the order the device plays:
    // seconds never goes back. Must not block or do slow
    // work (rendering, file writes): that belongs on the output's own thread.
    virtual void Send(const OutgoingMessage& message) = 0;
    // The device closes at seconds: render what is left, flush, report a failed file. Called
    // once, outside the device's lock, after the last Send.
    virtual void Close(double seconds) { (void)seconds; }
    // An output whose sound keeps a time of its own (the synthesizer's audio) gives the device
    // that time to play on, so that what is heard does not drift from what the device plays.
    virtual std::shared_ptr<DeviceClock> OwnClock() const { return nullptr; }
};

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

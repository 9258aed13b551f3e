/*
 * Builds the device's one output from its options. OpenMidiOutputs opens the chosen backend, then
 * the capture file if a path is set, and puts both, with the observer if there is one, behind a
 * FanOut that forwards each call to them in that order. The backends report failure through an
 * OutputFailure, which is turned here into the single line the caller prints.
 */
#include "outputs/midi_outputs.h"

#include <utility>
#include <vector>

#include "device/device_clock.h"
#include "device/device_options.h"
#include "device/midi_output.h"
#include "device/output_settings.h"

namespace device {
namespace {

// An output the options share with whoever made them: the device sends to it but does not own it.
class SharedOutput : public MidiOutput {
  public:
    explicit SharedOutput(std::shared_ptr<MidiOutput> output) : output_(std::move(output)) {}
    void Send(const OutgoingMessage& message) override { output_->Send(message); }
    void Close(double seconds) override { output_->Close(seconds); }

  private:
    // Shared, so the output stays alive when the FanOut holding this wrapper is destroyed and the
    // other owner still uses it.
    std::shared_ptr<MidiOutput> output_;
};

class FanOut : public MidiOutput {
  public:
    void Add(std::unique_ptr<MidiOutput> output) { outputs_.push_back(std::move(output)); }
    void Send(const OutgoingMessage& message) override {
        for (auto& output : outputs_) output->Send(message);
    }
    void Close(double seconds) override {
        for (auto& output : outputs_) output->Close(seconds);
    }
    // The first output with a clock decides. The chosen output is added first, so its clock comes
    // before one of the capture file or the observer; null means that none has its own.
    std::shared_ptr<DeviceClock> OwnClock() const override {
        for (const auto& output : outputs_)
            if (std::shared_ptr<DeviceClock> clock = output->OwnClock()) return clock;
        return nullptr;
    }

  private:
    std::vector<std::unique_ptr<MidiOutput>> outputs_;
};

constexpr char OUTPUT_HINT[] = "set MPU401_OUTPUT to synth, wav:PATH, port[:NAME] or null";

std::unique_ptr<MidiOutput> OpenChosenOutput(const DeviceOptions& options, OutputFailure* failure) {
    // Tested before the switch, so options.output is not consulted when the name was not
    // recognised.
    if (!options.unknownOutput.empty()) {
        failure->reason = "unknown output";
        return nullptr;
    }
    const OutputChoice& output = options.output;
    switch (output.kind) {
        case OutputKind::Synth:
            return OpenSynthOutput(options.soundFont, options.audio, options.closeWhenHeard,
                                   failure);
        case OutputKind::None:
            return OpenNullOutput();
        case OutputKind::Port:
            return OpenPortOutput(output.port, options.midiApi, failure);
        case OutputKind::Wav:
            return OpenWavOutput(output.wavPath, options.soundFont, options.audio.sampleRate,
                                 options.maxSilenceSeconds, failure);
    }
    failure->reason = "unknown output";
    return nullptr;
}

}  // namespace

std::unique_ptr<MidiOutput> OpenMidiOutputs(const DeviceOptions& options, std::string* errorLine) {
    auto fanOut = std::make_unique<FanOut>();
    OutputFailure failure;
    std::unique_ptr<MidiOutput> chosen = OpenChosenOutput(options, &failure);
    if (!chosen) {
        // For an unknown output "foo" the line begins: MPU401: cannot open output 'foo': unknown
        // output. A backend that leaves its hint empty gets OUTPUT_HINT in the parentheses.
        const std::string text =
            options.unknownOutput.empty() ? OutputText(options.output) : options.unknownOutput;
        *errorLine = "MPU401: cannot open output '" + text + "': " + failure.reason + " (" +
                     (failure.hint.empty() ? OUTPUT_HINT : failure.hint) + ")";
        return nullptr;
    }
    fanOut->Add(std::move(chosen));
    if (!options.capturePath.empty()) {
        std::unique_ptr<MidiOutput> capture = OpenCaptureOutput(options.capturePath, &failure);
        if (!capture) {
            *errorLine = "MPU401: cannot open capture file '" + options.capturePath +
                         "': " + failure.reason +
                         " (set MPU401_CAPTURE to a writable file or unset it)";
            // The chosen output is already open here; returning destroys it together with fanOut,
            // so a failed capture file leaves no output running.
            return nullptr;
        }
        fanOut->Add(std::move(capture));
    }
    // Added last, so the observer sees a message after the other outputs have been given it.
    if (options.observer) fanOut->Add(std::make_unique<SharedOutput>(options.observer));
    return fanOut;
}

}  // namespace device

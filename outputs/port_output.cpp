// A system MIDI output port: the ALSA sequencer, else JACK (jack_output.h). Ports are found
// through RtMidi, as the port list finds them; the ALSA output is a client of our own that
// schedules each message on its queue (alsa_sequencer_output.h), and RtMidi's, which sends on
// arrival, only when that client cannot be set up. RtMidi's default API throws when the ALSA
// sequencer is missing instead of trying JACK, so each system is probed here and tried in turn.
#include <rtmidi/RtMidi.h>

#include "device/midi_output.h"
#include "outputs/alsa_sequencer_output.h"
#include "outputs/jack_output.h"
#include "outputs/library_logs.h"
#include "outputs/midi_client.h"
#include "outputs/midi_outputs.h"

namespace device {
namespace {

void RecordRtMidiError(RtMidiError::Type, const std::string& text, void*) {
    RecordLibraryError(text);
}

class PortOutput : public MidiOutput {
  public:
    explicit PortOutput(std::unique_ptr<RtMidiOut> out) : out_(std::move(out)) {}
    ~PortOutput() override {
        try {
            out_->closePort();
        } catch (const RtMidiError&) {
        }
    }

    void Send(const OutgoingMessage& message) override {
        try {
            out_->sendMessage(message.bytes.data(), message.bytes.size());
        } catch (const RtMidiError& error) {
            RecordLibraryError(error.getMessage());
        }
    }

  private:
    std::unique_ptr<RtMidiOut> out_;
};

// Null when the sequencer has no matching port; *running tells whether it runs at all.
std::unique_ptr<MidiOutput> OpenAlsaOutput(const std::string& nameFilter, bool* running) {
    *running = AlsaSequencerRunning();
    if (!*running) return nullptr;
    try {
        auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, MIDI_CLIENT_NAME);
        out->setErrorCallback(RecordRtMidiError, nullptr);
        const unsigned count = out->getPortCount();
        for (unsigned port = 0; port < count; ++port) {
            const std::string name = out->getPortName(port);
            if (!PortNameMatches(name, nameFilter)) continue;
            if (const auto address = AddressInPortName(name)) {
                if (auto scheduled = OpenAlsaSequencerOutput(*address)) return scheduled;
            }
            out->openPort(port, "out");
            if (out->isPortOpen()) return std::make_unique<PortOutput>(std::move(out));
        }
    } catch (const RtMidiError& error) {
        RecordLibraryError(error.getMessage());
    }
    return nullptr;
}

}  // namespace

std::unique_ptr<MidiOutput> OpenPortOutput(const std::string& nameFilter,
                                           const std::string& midiApi, OutputFailure* failure) {
    QuietAudioLibraries();
    const bool tryAlsa = midiApi.empty() || midiApi == "alsa";
    const bool tryJack = midiApi.empty() || midiApi == "jack";
    if (!tryAlsa && !tryJack) {
        failure->reason = "unknown MIDI API '" + midiApi + "'";
        failure->hint = "set MPU401_MIDI_API to alsa or jack, or leave it unset to try each";
        return nullptr;
    }
    bool alsaRunning = false;
    bool jackRunning = false;
    if (tryAlsa) {
        if (auto output = OpenAlsaOutput(nameFilter, &alsaRunning)) return output;
    }
    if (tryJack) {
        if (auto output = OpenJackOutput(nameFilter, &jackRunning)) return output;
    }
    if (!alsaRunning && !jackRunning) {
        failure->reason = !tryJack   ? "the ALSA sequencer is not available"
                          : !tryAlsa ? "no JACK server is running"
                                     : "neither the ALSA sequencer nor a JACK server is "
                                       "available";
    } else if (nameFilter.empty()) {
        failure->reason = "no MIDI output port";
    } else {
        failure->reason = "no MIDI output port matches '" + nameFilter + "'";
    }
    return nullptr;
}

}  // namespace device

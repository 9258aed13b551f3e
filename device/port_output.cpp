// A system MIDI output port through RtMidi: the ALSA sequencer, or JACK. RtMidi's default API
// throws when the ALSA sequencer is missing instead of trying JACK, so each API is probed here
// first and tried in turn.
#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <rtmidi/RtMidi.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>
#include <vector>

#include "device/library_logs.h"
#include "device/midi_output.h"

namespace device {
namespace {

constexpr char CLIENT_NAME[] = "Quenbry MPU401";

void RecordRtMidiError(RtMidiError::Type, const std::string& text, void*) {
    RecordLibraryError(text);
}

// A few process cycles of JACK, at most 300 ms.
void WaitJackCycles(std::chrono::microseconds period) {
    const auto wait = std::min(period * 3, std::chrono::microseconds(std::chrono::milliseconds(300)));
    std::this_thread::sleep_for(wait);
}

class PortOutput : public MidiOutput {
public:
    PortOutput(std::unique_ptr<RtMidiOut> out, std::chrono::microseconds jackPeriod)
        : out_(std::move(out)), jackPeriod_(jackPeriod) {}
    ~PortOutput() override {
        // RtMidi hands JACK events to its process callback; in JACK's asynchronous mode the
        // receiver sees a cycle's events one cycle later. Closing sooner would lose the last ones.
        if (jackPeriod_.count() > 0) WaitJackCycles(jackPeriod_);
        try {
            out_->closePort();
        } catch (const RtMidiError&) {
        }
    }

    void Send(double, std::span<const uint8_t> message) override {
        try {
            out_->sendMessage(message.data(), message.size());
        } catch (const RtMidiError& error) {
            RecordLibraryError(error.getMessage());
        }
    }

private:
    std::unique_ptr<RtMidiOut> out_;
    std::chrono::microseconds jackPeriod_;
};

struct ApiProbe {
    bool running = false;
    std::chrono::microseconds jackPeriod{0};
};

// Probing first keeps RtMidi from printing its own failure to standard error.
ApiProbe Probe(RtMidi::Api api) {
    ApiProbe probe;
    if (api == RtMidi::LINUX_ALSA) {
        snd_seq_t* sequencer = nullptr;
        if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return probe;
        snd_seq_close(sequencer);
        probe.running = true;
        return probe;
    }
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Quenbry probe", JackNoStartServer, &status);
    if (client == nullptr) return probe;
    const jack_nframes_t rate = jack_get_sample_rate(client);
    if (rate > 0) {
        probe.jackPeriod = std::chrono::microseconds(
            static_cast<int64_t>(jack_get_buffer_size(client)) * 1000000 / rate);
    }
    jack_client_close(client);
    probe.running = true;
    return probe;
}


std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool Matches(const std::string& portName, const std::string& nameFilter) {
    if (nameFilter.empty()) return Lower(portName).find("midi through") == std::string::npos;
    return Lower(portName).find(Lower(nameFilter)) != std::string::npos;
}

// Null when the API has no matching port; *running tells whether the API ran at all.
std::unique_ptr<RtMidiOut> OpenMatchingPort(RtMidi::Api api, const std::string& nameFilter,
                                            bool* running, std::chrono::microseconds* jackPeriod) {
    const ApiProbe probe = Probe(api);
    *running = probe.running;
    if (!*running) return nullptr;
    try {
        auto out = std::make_unique<RtMidiOut>(api, CLIENT_NAME);
        out->setErrorCallback(RecordRtMidiError, nullptr);
        const unsigned count = out->getPortCount();
        for (unsigned port = 0; port < count; ++port) {
            if (!Matches(out->getPortName(port), nameFilter)) continue;
            TakeLibraryError();
            out->openPort(port, "out");
            if (!out->isPortOpen()) continue;
            if (api == RtMidi::UNIX_JACK) *jackPeriod = probe.jackPeriod;
            return out;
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
    std::vector<RtMidi::Api> apis;
    if (midiApi.empty() || midiApi == "alsa") apis.push_back(RtMidi::LINUX_ALSA);
    if (midiApi.empty() || midiApi == "jack") apis.push_back(RtMidi::UNIX_JACK);
    if (apis.empty()) {
        failure->reason = "unknown MIDI API '" + midiApi + "'";
        failure->hint = "set MPU401_MIDI_API to alsa or jack, or leave it unset to try each";
        return nullptr;
    }
    bool anyRunning = false;
    for (RtMidi::Api api : apis) {
        bool running = false;
        std::chrono::microseconds jackPeriod{0};
        std::unique_ptr<RtMidiOut> out = OpenMatchingPort(api, nameFilter, &running, &jackPeriod);
        anyRunning = anyRunning || running;
        if (out) return std::make_unique<PortOutput>(std::move(out), jackPeriod);
    }
    if (!anyRunning) {
        failure->reason = midiApi == "alsa"   ? "the ALSA sequencer is not available"
                          : midiApi == "jack" ? "no JACK server is running"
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

#include "device/output_settings.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <cctype>

#include "device/device_options.h"
#include "device/fluid_synth.h"
#include "device/library_logs.h"
#include "device/midi_client.h"

namespace device {
namespace {

bool IsMidiThrough(const std::string& name) {
    std::string lower;
    for (const char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("midi through") != std::string::npos;
}

bool IsOwnClient(const std::string& name) {
    return name.starts_with(MIDI_CLIENT_NAME);
}

void IgnoreRtMidiError(RtMidiError::Type, const std::string&, void*) {}

// Through RtMidi, which the port output opens them with, so that a listed name is the name the
// output looks for. The sequencer is probed first: RtMidi would print its own failure.
void ListAlsaPorts(std::vector<MidiPort>& ports) {
    if (!AlsaSequencerRunning()) return;
    try {
        RtMidiOut out(RtMidi::LINUX_ALSA, "Quenbry port list");
        out.setErrorCallback(IgnoreRtMidiError, nullptr);
        const unsigned count = out.getPortCount();
        for (unsigned port = 0; port < count; ++port) {
            const std::string name = out.getPortName(port);
            if (!name.empty() && !IsOwnClient(name) && !IsMidiThrough(name)) {
                ports.push_back({"alsa", name});
            }
        }
    } catch (const RtMidiError&) {
    }
}

void ListJackPorts(std::vector<MidiPort>& ports) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open("Quenbry port list", JackNoStartServer, &status);
    if (client == nullptr) return;
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
    if (names != nullptr) {
        for (const char** name = names; *name != nullptr; ++name) {
            if (!IsOwnClient(*name) && !IsMidiThrough(*name)) ports.push_back({"jack", *name});
        }
        jack_free(names);
    }
    jack_client_close(client);
}

}  // namespace

std::string OutputText(const OutputChoice& choice) {
    switch (choice.kind) {
        case OutputKind::Synth:
            return "synth";
        case OutputKind::Port:
            return choice.port.empty() ? "port" : "port:" + choice.port;
        case OutputKind::Wav:
            return "wav:" + choice.wavPath;
        case OutputKind::None:
            return "null";
    }
    return "null";
}

std::optional<OutputChoice> ParseOutputText(const std::string& text) {
    OutputChoice choice;
    if (text == "synth") return choice;
    if (text == "null") {
        choice.kind = OutputKind::None;
        return choice;
    }
    if (text == "port" || (text.starts_with("port:") && text.size() > 5)) {
        choice.kind = OutputKind::Port;
        if (text.size() > 5) choice.port = text.substr(5);
        return choice;
    }
    if (text.starts_with("wav:") && text.size() > 4) {
        choice.kind = OutputKind::Wav;
        choice.wavPath = text.substr(4);
        return choice;
    }
    return std::nullopt;
}

void ApplyChoice(DeviceOptions& options, const OutputChoice& choice) {
    options.output = choice;
    options.unknownOutput.clear();
    if (choice.kind == OutputKind::Port) options.midiApi = choice.portApi;
}

void ApplyOutputText(DeviceOptions& options, const std::string& text) {
    if (const std::optional<OutputChoice> choice = ParseOutputText(text)) {
        options.output = *choice;
        options.unknownOutput.clear();
    } else {
        options.unknownOutput = text;
    }
}

std::vector<MidiPort> ListMidiOutputPorts() {
    QuietAudioLibraries();
    std::vector<MidiPort> ports;
    ListAlsaPorts(ports);
    ListJackPorts(ports);
    return ports;
}

std::string DefaultSoundFont() {
    return DEFAULT_SOUNDFONT;
}

}  // namespace device

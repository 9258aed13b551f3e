#include "device/output_settings.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <cctype>
#include <mutex>

#include "device/fluid_synth.h"
#include "device/library_logs.h"
#include "device/software_mpu401.h"

namespace device {
namespace {

std::mutex failureMutex;
std::string lastFailure;  // guarded by failureMutex

bool IsMidiThrough(const std::string& name) {
    std::string lower;
    for (const char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("midi through") != std::string::npos;
}

bool IsOwnClient(const std::string& name) {
    return name.rfind("Quenbry MPU401", 0) == 0;
}

// The names RtMidi gives ALSA ports ("client:port client-number:port-number"), so that a listed
// name matches the port the device opens.
void ListAlsaPorts(std::vector<MidiPort>& ports) {
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0) return;
    snd_seq_client_info_t* client = nullptr;
    snd_seq_port_info_t* port = nullptr;
    snd_seq_client_info_alloca(&client);
    snd_seq_port_info_alloca(&port);
    snd_seq_client_info_set_client(client, -1);
    constexpr unsigned WRITABLE = SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE;
    while (snd_seq_query_next_client(sequencer, client) >= 0) {
        const int number = snd_seq_client_info_get_client(client);
        const std::string clientName = snd_seq_client_info_get_name(client);
        if (IsOwnClient(clientName)) continue;
        snd_seq_port_info_set_client(port, number);
        snd_seq_port_info_set_port(port, -1);
        while (snd_seq_query_next_port(sequencer, port) >= 0) {
            if ((snd_seq_port_info_get_capability(port) & WRITABLE) != WRITABLE) continue;
            if ((snd_seq_port_info_get_capability(port) & SND_SEQ_PORT_CAP_NO_EXPORT) != 0) {
                continue;
            }
            const std::string name = clientName + ":" + snd_seq_port_info_get_name(port) + " " +
                                     std::to_string(number) + ":" +
                                     std::to_string(snd_seq_port_info_get_port(port));
            if (!IsMidiThrough(name)) ports.push_back({"alsa", name});
        }
    }
    snd_seq_close(sequencer);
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
    options.output = OutputText(choice);
    if (choice.kind == OutputKind::Port) options.midiApi = choice.portApi;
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

std::string LastOpenFailure() {
    std::lock_guard<std::mutex> lock(failureMutex);
    return lastFailure;
}

void RecordOpenFailure(const std::string& line) {
    std::lock_guard<std::mutex> lock(failureMutex);
    lastFailure = line;
}

}  // namespace device

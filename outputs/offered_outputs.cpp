/*
 * Collects the MIDI ports a user can pick, first from the ALSA sequencer through RtMidi and then
 * from JACK, appending both to one list. Each half opens a short-lived client, filters the names
 * and closes the client again; a system that is not running adds nothing.
 */
#include "outputs/offered_outputs.h"

#include <jack/jack.h>
#include <jack/midiport.h>
#include <rtmidi/RtMidi.h>

#include <cctype>

#include "outputs/fluid_synth.h"
#include "outputs/library_logs.h"
#include "outputs/midi_client.h"

namespace device {
namespace {

bool IsMidiThrough(const std::string& name) {
    std::string lower;
    // The cast matters: tolower is undefined for negative values, which a plain char can hold in a
    // non-ASCII name.
    for (const char c : name)
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("midi through") != std::string::npos;
}

bool IsOwnClient(const std::string& name) {
    return name.starts_with(MIDI_CLIENT_NAME);
}

// With a callback set, RtMidi calls it instead of printing or throwing.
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
            // RtMidi gives an empty name for a port it cannot look up, such as one that vanished
            // after the count.
            if (!name.empty() && !IsOwnClient(name) && !IsMidiThrough(name)) {
                ports.push_back({"alsa", name});
            }
        }
    } catch (const RtMidiError&) {
    }
}

void ListJackPorts(std::vector<MidiPort>& ports) {
    jack_status_t status{};
    // JackNoStartServer keeps a mere listing from launching a server.
    jack_client_t* client = jack_client_open("Quenbry port list", JackNoStartServer, &status);
    if (client == nullptr) return;
    // JACK names ports from their owner's side: one that takes MIDI from us is an input.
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

std::vector<MidiPort> ListMidiOutputPorts() {
    // Comes first, so that the probes below do not print their failures.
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

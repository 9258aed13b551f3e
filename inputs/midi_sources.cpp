/*
 * Gathers the ports of both systems into one list, JACK's first, through a client opened for the
 * listing and closed after it. A system that is not running adds nothing, so an empty list is a
 * normal result. SourceListing runs the same listing on a detached thread and shares only its
 * State with it.
 */
#include "inputs/midi_sources.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <jack/midiport.h>

#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

#include "inputs/alsa_ports.h"
#include "inputs/source_names.h"
#include "outputs/library_logs.h"
#include "outputs/midi_client.h"

namespace inputs {

bool ListedSource(const std::string& name) {
    // The prefix is compared with its case as given, while "midi through" is found in any case and
    // anywhere in the name.
    if (name.starts_with(device::MIDI_CLIENT_NAME)) return false;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower.find("midi through") == std::string::npos;
}

namespace {

void ListJackSources(std::vector<MidiSource>& sources) {
    jack_status_t status{};
    // JackNoStartServer keeps a mere listing from starting a JACK server.
    jack_client_t* client = jack_client_open("Quenbry source list", JackNoStartServer, &status);
    if (client == nullptr) return;
    // Other clients' outputs are what an input can read from. The array ends with a null and is
    // ours to free.
    const char** names = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
    if (names != nullptr) {
        for (const char** name = names; *name != nullptr; ++name) {
            if (ListedSource(*name)) sources.push_back({"jack", *name});
        }
        jack_free(names);
    }
    jack_client_close(client);
}

void ListAlsaSources(std::vector<MidiSource>& sources) {
    if (!device::AlsaSequencerRunning()) return;
    snd_seq_t* sequencer = nullptr;
    if (snd_seq_open(&sequencer, "default", SND_SEQ_OPEN_DUPLEX, SND_SEQ_NONBLOCK) < 0) return;
    for (std::string& name : AlsaSourceNames(sequencer)) sources.push_back({"alsa", name});
    snd_seq_close(sequencer);
}

}  // namespace

std::vector<MidiSource> ListMidiSources() {
    device::QuietAudioLibraries();
    std::vector<MidiSource> sources;
    ListJackSources(sources);
    ListAlsaSources(sources);
    return sources;
}

std::string SourceText(const MidiSource& source) {
    return source.api + ":" + source.name;
}

std::optional<MidiSource> ParseSourceText(const std::string& text) {
    for (const char* api : {"jack", "alsa"}) {
        const std::string prefix = std::string(api) + ":";
        // "alsa:A:B" gives the name "A:B", since only the first prefix is cut; "jack:" alone has
        // no name and gives nothing.
        if (text.starts_with(prefix) && text.size() > prefix.size())
            return MidiSource{api, text.substr(prefix.size())};
    }
    return std::nullopt;
}

struct SourceListing::State {
    mutable std::mutex mutex;
    std::optional<std::vector<MidiSource>> result;
};

std::shared_ptr<SourceListing> SourceListing::Start() {
    auto listing = std::make_shared<SourceListing>();
    listing->state_ = std::make_shared<State>();
    // The thread holds the state, not the listing, so it can still store its result after the last
    // listing is dropped.
    std::thread([state = listing->state_] {
        std::vector<MidiSource> sources = ListMidiSources();
        // Locked only once the listing is done, so Result never waits for a server.
        std::lock_guard<std::mutex> lock(state->mutex);
        state->result = std::move(sources);
    }).detach();
    return listing;
}

std::optional<std::vector<MidiSource>> SourceListing::Result() const {
    std::lock_guard<std::mutex> lock(state_->mutex);
    return state_->result;
}

}  // namespace inputs

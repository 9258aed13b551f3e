// The system's MIDI sources: the ports a MIDI input can take messages from, looked up afresh.
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace inputs {

struct MidiSource {
    std::string api;   // "alsa" or "jack"
    std::string name;  // JACK's full port name; ALSA's "client:port"
    bool operator==(const MidiSource&) const = default;
};

// The JACK MIDI outputs of other clients, then the ALSA sequencer's readable ports of other
// clients. The device's own ports and MIDI Through are left out. May wait as long as a server
// takes to answer: call it off the window's thread (SourceListing).
std::vector<MidiSource> ListMidiSources();

// "jack:NAME" / "alsa:NAME", as the profile keeps a source, and back (nothing for other text).
std::string SourceText(const MidiSource& source);
std::optional<MidiSource> ParseSourceText(const std::string& text);

// A listing on a thread of its own. A server that never answers keeps only that thread, which
// ends with the program: whoever waits gives up when it likes.
class SourceListing {
  public:
    static std::shared_ptr<SourceListing> Start();
    // The sources once the listing is done; nothing while it is under way.
    std::optional<std::vector<MidiSource>> Result() const;

  private:
    struct State;
    std::shared_ptr<State> state_;
};

}  // namespace inputs

// The ALSA sequencer's ports as MIDI sources: named "client:port", since the numbers change
// from one start of a program to the next.
#pragma once

#include <alsa/asoundlib.h>

#include <optional>
#include <string>
#include <vector>

namespace inputs {

struct AlsaAddress {
    int client;
    int port;
};

// Every readable, subscribable port of another client, as "client:port", but MIDI Through and
// the device's own.
std::vector<std::string> AlsaSourceNames(snd_seq_t* sequencer);
std::optional<AlsaAddress> FindAlsaSource(snd_seq_t* sequencer, const std::string& name);
// The ports that send to port of this client.
std::vector<AlsaAddress> AlsaSenders(snd_seq_t* sequencer, int port);

}  // namespace inputs

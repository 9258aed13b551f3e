// What the program's windows offer to choose from for the device's output: the system's MIDI
// ports as they are now, and the SoundFont the synthesizer loads when none is chosen.
#pragma once

#include <string>
#include <vector>

namespace device {

struct MidiPort {
    std::string api;   // "alsa" or "jack"
    std::string name;  // as the system names it; OutputChoice::port takes it as it stands
};

// Every MIDI output the system offers now, looked up afresh: the ALSA sequencer's writable ports,
// then the JACK MIDI inputs of other clients. The device's own ports and the ALSA MIDI Through
// port are left out. Empty when neither system runs.
std::vector<MidiPort> ListMidiOutputPorts();

// The SoundFont the synthesizer loads when none is chosen.
std::string DefaultSoundFont();

}  // namespace device

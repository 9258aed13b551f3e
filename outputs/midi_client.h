// The device as a client of the system's MIDI: the name its ports show under, and whether the
// ALSA sequencer is there to be a client of.
#pragma once

namespace device {

// The ALSA client, its queue and the JACK client are all named so; the port list leaves out
// ports whose name starts with it, which are the device's own.
constexpr char MIDI_CLIENT_NAME[] = "Quenbry MPU401";

// Whether the ALSA sequencer can be opened. RtMidi prints its own failure when it cannot, so
// whatever goes to the sequencer through RtMidi asks here first.
bool AlsaSequencerRunning();

}  // namespace device

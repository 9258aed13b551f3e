// A JACK MIDI output port of the device's own. RtMidi's JACK output gives no way to know when a
// new connection is live in the process graph or when its buffer has reached the receiver, so
// events sent right after the open or right before the close could be lost; this one holds events
// until the connection is live and drains before it closes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "device/midi_output.h"

namespace device {

// Connects to the first JACK MIDI input whose name contains nameFilter (any, when empty). Null
// when there is no JACK server (*running false) or no such port.
std::unique_ptr<MidiOutput> OpenJackOutput(const std::string& nameFilter, bool* running);

// What every JACK output of this process has sent since it started. A message counts as late
// when its time had passed by the cycle that could carry it (the device handed it over more than
// a period late) or it went in a cycle that the server ran late; either way it may be off its
// frame. Xruns are those the server reported to these outputs.
struct JackOutputCounts {
    uint64_t messages;
    uint64_t late;
    uint64_t xruns;
};
JackOutputCounts JackOutputTotals();

// Case-insensitive; an empty filter takes any port but the system's MIDI Through.
bool PortNameMatches(const std::string& portName, const std::string& nameFilter);

}  // namespace device

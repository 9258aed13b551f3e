// A JACK MIDI output port of the device's own. RtMidi's JACK output gives no way to know when a
// new connection is live in the process graph or when its buffer has reached the receiver, so
// events sent right after the open or right before the close could be lost; this one holds events
// until the connection is live and drains before it closes. It never blocks the device: when its
// ring is full it drops what does not end sound and keeps every release; when the server shuts
// down it says so once on standard error and drops everything from then on.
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
// a period late, or the cycle that should have carried it did not run) or it went in a cycle that
// the server ran late; either way it may be off its frame, and it goes at the start of the first
// cycle that can take it. Xruns are those the server reported to these outputs. Resent are the
// releases (note-offs, the pedal let go, All Sound Off) sent again after a sign of an xrun, as a
// receiver may have lost them. Dropped are messages that found no room in an output's ring (the
// server was stalled or gone); no release is ever among them.
struct JackOutputCounts {
    uint64_t messages;
    uint64_t late;
    uint64_t xruns;
    uint64_t resent;
    uint64_t dropped;
};
JackOutputCounts JackOutputTotals();

// Case-insensitive; an empty filter takes any port but the system's MIDI Through.
bool PortNameMatches(const std::string& portName, const std::string& nameFilter);

}  // namespace device

// An ALSA sequencer output of the device's own, with a queue of its own: each message is
// scheduled at the queue time of its device time (queue_schedule.h) instead of going out on
// arrival, so the device's wake-up lateness does not reach the port.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "device/midi_output.h"

namespace device {

struct SequencerAddress {
    int client;
    int port;
};

// The address at the end of a port name as the port list shows it ("Synth:Synth input 128:0").
std::optional<SequencerAddress> AddressInPortName(const std::string& portName);

// Null when the sequencer, its queue or the connection to the port cannot be had.
std::unique_ptr<MidiOutput> OpenAlsaSequencerOutput(const SequencerAddress& destination);

}  // namespace device

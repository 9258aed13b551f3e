// The window's MIDI input: a port other programs and keyboards connect to, whose channel
// messages are played live through LiveNotes as they arrive. A JACK MIDI input port "in" on the
// device's JACK client when a JACK server runs, else an ALSA sequencer port "in" on a client of
// the device's name. Clock and other real-time bytes and system common messages are ignored;
// system exclusive goes on to the device when the routing says so.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "inputs/input_routing.h"
#include "inputs/message_assembler.h"
#include "inputs/midi_sources.h"

namespace live {
class LiveNotes;
}

namespace inputs {

class MidiInput {
  public:
    // Null when neither JACK nor the ALSA sequencer is there. notes must outlive the input.
    static std::unique_ptr<MidiInput> Open(live::LiveNotes& notes);

    virtual ~MidiInput() = default;
    MidiInput(const MidiInput&) = delete;
    MidiInput& operator=(const MidiInput&) = delete;

    // "jack" or "alsa": the sources of that system are the ones it can connect.
    virtual std::string Api() const = 0;
    // The port as other programs see it, e.g. "Quenbry MPU401:in".
    virtual std::string PortName() const = 0;
    // False when the source is of the other system, is not there now, or refuses.
    virtual bool Connect(const MidiSource& source) = 0;
    // Every connection to the port, whoever made it, is taken away.
    virtual void DisconnectAll() = 0;

    InputRouting& Routing() { return routing_; }

  protected:
    explicit MidiInput(live::LiveNotes& notes) : notes_(notes) {}

    // The input's thread: what arrived, in order.
    void Deliver(std::span<const uint8_t> bytes);

  private:
    live::LiveNotes& notes_;
    InputRouting routing_;
    MessageAssembler assembler_;
};

// The two kinds, for tests that need one in particular; null when its system is not there.
std::unique_ptr<MidiInput> OpenJackMidiInput(live::LiveNotes& notes);
std::unique_ptr<MidiInput> OpenAlsaMidiInput(live::LiveNotes& notes);

}  // namespace inputs

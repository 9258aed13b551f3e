/*
 * Opens a JACK port or, failing that, an ALSA one, and hands each message the assembler completes
 * to LiveNotes as Route decides.
 */
#include "inputs/midi_input.h"

#include <vector>

#include "live/live_notes.h"

namespace inputs {

std::unique_ptr<MidiInput> MidiInput::Open(live::LiveNotes& notes) {
    if (std::unique_ptr<MidiInput> input = OpenJackMidiInput(notes)) return input;
    return OpenAlsaMidiInput(notes);
}

void MidiInput::Deliver(std::span<const uint8_t> bytes) {
    assembler_.Feed(bytes, [this](std::span<const uint8_t> whole) {
        // A copy, because the span only views the assembler's buffer, which is cleared once this
        // callback returns.
        std::vector<uint8_t> message(whole.begin(), whole.end());
        switch (Route(message, routing_)) {
            case InputAction::PlayChannelMessage:
                notes_.Play(message, live::LiveSource::MidiInput);
                break;
            case InputAction::SendSystemExclusive:
                notes_.PlaySystemExclusive(message, live::LiveSource::MidiInput);
                break;
            case InputAction::Ignore:
                break;
        }
    });
}

}  // namespace inputs

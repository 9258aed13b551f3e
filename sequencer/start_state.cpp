/*
 * Records which values a song changes on a channel once its first note has started, and gives the
 * value a controller starts from. NoteSongChange sorts each message by status and passes
 * controllers to NoteControllerChange, which hands data entries on to NoteParameterData. The flags
 * are set here and not cleared, so messages must come in song order, each with the chased state
 * from before it.
 */
#include "sequencer/start_state.h"

#include "midi/midi_bytes.h"

namespace sequencer {

namespace {

constexpr uint8_t CC_VOLUME = 7;
constexpr uint8_t CC_BALANCE = 8;
constexpr uint8_t CC_PAN = 10;
constexpr uint8_t CC_EXPRESSION = 11;
// The sound controllers that change a sound relative to its own setting (timbre, release, attack,
// brightness, ...), centred; 70, the sound variation, selects one and starts at 0.
constexpr uint8_t CC_FIRST_RELATIVE_SOUND_CONTROLLER = 71;
constexpr uint8_t CC_LAST_RELATIVE_SOUND_CONTROLLER = 79;
constexpr uint8_t CC_REVERB_SEND = 91;

void NoteParameterData(ChannelChanges& changed, const ChannelChase& before) {
    // RegisteredStarts holds only LSBs, so an MSB other than 0 must be turned away first. With MSB
    // 0 and LSB 1 selected, a data entry sets bit 1, fine tuning; LSB 5 matches no entry and sets
    // nothing.
    if (before.selected != PARAMETER_REGISTERED || before.controllers[midi::CC_RPN_MSB] != 0)
        return;
    const uint8_t lsb = before.controllers[midi::CC_RPN_LSB];
    for (size_t i = 0; i < RegisteredStarts.size(); ++i) {
        if (RegisteredStarts[i].lsb == lsb) changed.registered.set(i);
    }
}

void NoteControllerChange(ChannelChanges& changed, const ChannelChase& before, uint8_t controller) {
    switch (controller) {
        case midi::CC_RPN_MSB:
        case midi::CC_RPN_LSB:
        case midi::CC_NRPN_MSB:
        case midi::CC_NRPN_LSB:
            // Selecting a parameter gets its own flag and stays out of the controllers set, so it
            // is not treated as a value to put back.
            changed.selectsParameters = true;
            break;
        case midi::CC_DATA_ENTRY:
        case midi::CC_DATA_ENTRY_LSB:
        case midi::CC_DATA_INCREMENT:
        case midi::CC_DATA_DECREMENT:
            NoteParameterData(changed, before);
            break;
        default:
            // Reset All Controllers returns values to where they start; the other mode messages
            // are actions.
            if (controller < midi::CC_FIRST_MODE_MESSAGE) changed.controllers.set(controller);
            break;
    }
}

}  // namespace

void NoteSongChange(SongChanges& changes, const ChaseState& before, uint8_t status, uint8_t data1,
                    uint8_t data2) {
    const size_t channel = status & 0x0F;
    ChannelChanges& changed = changes.channels[channel];
    const uint8_t kind = status & 0xF0;
    // A note-on with velocity 0 is a note-off, so it does not count as the channel's first note.
    if (kind == midi::KIND_NOTE_ON && data2 != 0) changed.noteStarted = true;
    if (!changed.noteStarted) return;
    switch (kind) {
        case midi::KIND_CONTROLLER:
            NoteControllerChange(changed, before.channels[channel], data1);
            break;
        case midi::KIND_PROGRAM_CHANGE:
            changed.program = true;
            break;
        case midi::KIND_CHANNEL_PRESSURE:
            changed.pressure = true;
            break;
        case midi::KIND_PITCH_BEND:
            changed.bend = true;
            break;
        default:
            break;  // notes and key pressure leave nothing behind once the notes have ended
    }
}

uint8_t ControllerStartValue(int controller) {
    switch (controller) {
        case CC_VOLUME:
            return 100;
        case CC_BALANCE:
        case CC_PAN:
            return 64;
        case CC_EXPRESSION:
            return 127;
        case CC_REVERB_SEND:
            return 40;
        default:
            // Both ends are included: 71 and 79 give 64, while 70 and 80 give 0.
            return controller >= CC_FIRST_RELATIVE_SOUND_CONTROLLER &&
                           controller <= CC_LAST_RELATIVE_SOUND_CONTROLLER
                       ? 64
                       : 0;
    }
}

}  // namespace sequencer

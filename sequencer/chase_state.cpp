#include "sequencer/chase_state.h"

#include <algorithm>

#include "midi/midi_bytes.h"

namespace sequencer {

namespace {

// What Reset All Controllers returns to its default: modulation, expression, the pedals and the
// parameter number selections.
constexpr uint8_t ResetControllers[] = {1,
                                        11,
                                        midi::CC_SUSTAIN,
                                        65,
                                        66,
                                        67,
                                        midi::CC_NRPN_LSB,
                                        midi::CC_NRPN_MSB,
                                        midi::CC_RPN_LSB,
                                        midi::CC_RPN_MSB};

void EnterParameterData(ChannelChase& channel, uint8_t controller, uint8_t value) {
    const bool registered = channel.selected == PARAMETER_REGISTERED;
    const uint8_t msb = channel.controllers[registered ? midi::CC_RPN_MSB : midi::CC_NRPN_MSB];
    const uint8_t lsb = channel.controllers[registered ? midi::CC_RPN_LSB : midi::CC_NRPN_LSB];
    // Data with no parameter selected (or the null parameter 127/127) changes nothing.
    if (channel.selected == PARAMETER_NONE || msb == ChaseUnset || lsb == ChaseUnset ||
        (msb == 127 && lsb == 127))
        return;
    auto& parameters = channel.parameters;
    auto found = std::find_if(parameters.begin(), parameters.end(), [&](const ParameterValue& p) {
        return p.kind == channel.selected && p.msb == msb && p.lsb == lsb;
    });
    if (found == parameters.end()) {
        found = std::find_if(parameters.begin(), parameters.end(),
                             [](const ParameterValue& p) { return p.kind == PARAMETER_NONE; });
        if (found == parameters.end()) {
            // Full: the oldest parameter makes room, the others keep their order.
            std::rotate(parameters.begin(), parameters.begin() + 1, parameters.end());
            found = parameters.end() - 1;
        }
        *found = ParameterValue{channel.selected, msb, lsb, ChaseUnset, ChaseUnset};
    }
    if (controller == midi::CC_DATA_ENTRY) {
        found->dataMsb = value;
    } else {
        found->dataLsb = value;
    }
}

void ResetAllControllers(ChannelChase& channel) {
    // The controllers a reset returns to their defaults; volume, pan, bank and the effect depths
    // keep their values.
    for (uint8_t controller : ResetControllers) channel.controllers[controller] = ChaseUnset;
    channel.bend = 0xFFFF;
    channel.pressure = ChaseUnset;
    channel.selected = PARAMETER_NONE;
    channel.resetAll = true;
}

void ChaseController(ChannelChase& channel, uint8_t controller, uint8_t value) {
    switch (controller) {
        case midi::CC_RPN_MSB:
        case midi::CC_RPN_LSB:
            channel.controllers[controller] = value;
            channel.selected = PARAMETER_REGISTERED;
            break;
        case midi::CC_NRPN_MSB:
        case midi::CC_NRPN_LSB:
            channel.controllers[controller] = value;
            channel.selected = PARAMETER_NRPN;
            break;
        case midi::CC_DATA_ENTRY:
        case midi::CC_DATA_ENTRY_LSB:
            EnterParameterData(channel, controller, value);
            break;
        case midi::CC_DATA_INCREMENT:
        case midi::CC_DATA_DECREMENT:
            break;
        case midi::CC_RESET_ALL_CONTROLLERS:
            ResetAllControllers(channel);
            break;
        default:
            // Channel mode messages (sound off, local, notes off, omni, mono, poly) are actions,
            // not values to restore.
            if (controller < midi::CC_FIRST_MODE_MESSAGE) channel.controllers[controller] = value;
            break;
    }
}

}  // namespace

void ChaseChannelMessage(ChaseState& state, uint8_t status, uint8_t data1, uint8_t data2) {
    ChannelChase& channel = state.channels[status & 0x0F];
    switch (status & 0xF0) {
        case midi::KIND_CONTROLLER:
            ChaseController(channel, data1, data2);
            break;
        case midi::KIND_PROGRAM_CHANGE:
            channel.program = data1;
            break;
        case midi::KIND_CHANNEL_PRESSURE:
            channel.pressure = data1;
            break;
        case midi::KIND_PITCH_BEND:
            channel.bend = static_cast<uint16_t>(data1 | data2 << 7);
            break;
        default:
            break;  // notes and key pressure belong to notes, which are not struck again
    }
}

}  // namespace sequencer

#include "sequencer/dispatcher.h"

#include <cstdio>

#include "midi/midi_bytes.h"
#include "protocol/mpu401_protocol.h"
#include "sequencer/filter_flags.h"
#include "sequencer/song_survey.h"
#include "song/parse_report.h"

namespace sequencer {

namespace {

// The filter bit that withholds a kind of channel message; notes are never withheld.
uint16_t FilterBitOf(uint8_t kind) {
    switch (kind) {
        case midi::KIND_KEY_PRESSURE:
            return FILTER_KEY_PRESSURE;
        case midi::KIND_CONTROLLER:
            return FILTER_CONTROLLER;
        case midi::KIND_PROGRAM_CHANGE:
            return FILTER_PROGRAM_CHANGE;
        case midi::KIND_CHANNEL_PRESSURE:
            return FILTER_CHANNEL_PRESSURE;
        case midi::KIND_PITCH_BEND:
            return FILTER_PITCH_BEND;
        default:
            return 0;
    }
}

// Controllers the chase sends in their own place rather than in number order.
bool SentApart(int controller) {
    switch (controller) {
        case midi::CC_BANK_SELECT:
        case midi::CC_BANK_SELECT_LSB:
        case midi::CC_DATA_ENTRY:
        case midi::CC_DATA_ENTRY_LSB:
        case midi::CC_DATA_INCREMENT:
        case midi::CC_DATA_DECREMENT:
        case midi::CC_NRPN_LSB:
        case midi::CC_NRPN_MSB:
        case midi::CC_RPN_LSB:
        case midi::CC_RPN_MSB:
            return true;
        default:
            return controller >= midi::CC_FIRST_MODE_MESSAGE;
    }
}

// The command that sets a timebase of 48..192 clocks per quarter note.
int TimebaseCommand(int timebase) {
    return mpu::MPU_CMD_TIMEBASE_48 + (timebase - 48) / 24;
}

}  // namespace

void Dispatcher::StartSong(int division) {
    target_.SetTag({});  // the set-up belongs to no song event
    StartSongClock(clock_, division);
    timebase_ = TimebaseFor(division);
    target_.Command(TimebaseCommand(timebase_));
    // Without a tempo event at its start a song plays at the SMF default, whatever tempo the
    // device was left at.
    CommandTempo(SMF_DEFAULT_BPM);
}

void Dispatcher::StartAt(int division, const SongClock& songClock, int64_t micros) {
    target_.SetTag({});
    timebase_ = TimebaseFor(division);
    target_.Command(TimebaseCommand(timebase_));
    clock_ = songClock;
    clock_.rate = 0;  // the chased tempo command sets it
    StartClockAt(clock_, micros);
}

void Dispatcher::CommandTempo(int tempo) {
    target_.CommandData(mpu::MPU_CMD_SET_TEMPO, tempo);
    SetDeviceRate(clock_, tempo, timebase_);
}

bool Dispatcher::Withheld(uint16_t filterBit) const {
    return (filterFlags_.load(std::memory_order_relaxed) & filterBit) != 0;
}

void Dispatcher::BeforeEvent(uint64_t sequence, uint64_t tick) {
    target_.SetTag({sequence, SongMicrosAt(clock_, tick)});
}

void Dispatcher::DispatchChannelMessage(uint64_t tick, uint8_t status, uint8_t data1,
                                        uint8_t data2) {
    const uint8_t kind = status & 0xF0;
    const int channel = status & 0x0F;
    if (Withheld(FilterBitOf(kind))) return;
    const uint32_t timing = TakeTiming(clock_, tick);
    switch (kind) {
        case midi::KIND_NOTE_OFF:
            target_.Note(timing, channel, data1, 0, 0);
            break;
        case midi::KIND_NOTE_ON:
            target_.Note(timing, channel, data1, data2, 1);
            break;
        case midi::KIND_PROGRAM_CHANGE:
            target_.ProgramChange(timing, channel, data1);
            break;
        case midi::KIND_CHANNEL_PRESSURE:
            target_.ChannelMessageShort(timing, channel, kind, data1);
            break;
        default:
            target_.ChannelMessage(timing, channel, kind, data1, data2);
            break;
    }
}

void Dispatcher::OnTempo(uint64_t tick, uint32_t microsecondsPerQuarter) {
    // With a time code division the song's timing does not follow its tempo events.
    if (clock_.timeCode) return;
    SetSongTempo(clock_, tick, microsecondsPerQuarter);
    // The device applies a command once the item it holds has played (song_clock.h): the wait up
    // to the tempo's tick goes ahead of it as an item of its own, counted at the old rate, and
    // only the next message's wait counts at the new one.
    target_.Wait(TakeTiming(clock_, tick));
    CommandTempo(TempoCommandValue(microsecondsPerQuarter));
}

void Dispatcher::OnTimeSignature(uint64_t, uint8_t numerator, uint8_t, uint8_t clocksPerClick) {
    target_.CommandData(mpu::MPU_CMD_CLOCKS_PER_BEAT, clocksPerClick);
    target_.CommandData(mpu::MPU_CMD_BEATS_PER_MEASURE, numerator);
}

void Dispatcher::OnSystemExclusive(uint64_t tick, const uint8_t* message, size_t length) {
    if (Withheld(FILTER_SYSTEM_EXCLUSIVE)) return;
    // Refused before its timing is taken, so the wait before it goes to the next message.
    if (length > SysexSendLimit) {
        char text[96];
        std::snprintf(text, sizeof text,
                      "system-exclusive message of %zu bytes is too long to send", length);
        song::ReportParseError(text);
        return;
    }
    target_.SystemExclusive(TakeTiming(clock_, tick), message, length);
}

void Dispatcher::QueueStartState(const SongChanges& changes) {
    target_.SetTag({});
    for (int channel = 0; channel < 16; ++channel)
        QueueChannelStart(channel, changes.channels[static_cast<size_t>(channel)]);
}

void Dispatcher::QueueChannelStart(int channel, const ChannelChanges& changed) {
    const bool controllers = !Withheld(FILTER_CONTROLLER);
    auto controller = [&](int number, uint8_t value) {
        if (controllers) target_.ChannelMessage(0, channel, midi::KIND_CONTROLLER, number, value);
    };
    auto start = [&](int number) {
        if (changed.controllers[static_cast<size_t>(number)])
            controller(number, ControllerStartValue(number));
    };
    start(midi::CC_BANK_SELECT);
    start(midi::CC_BANK_SELECT_LSB);
    if (changed.program && !Withheld(FILTER_PROGRAM_CHANGE)) target_.ProgramChange(0, channel, 0);
    for (int number = 0; number < midi::CC_FIRST_MODE_MESSAGE; ++number) {
        if (!SentApart(number)) start(number);
    }
    for (size_t i = 0; i < RegisteredStarts.size(); ++i) {
        if (!changed.registered[i]) continue;
        controller(midi::CC_RPN_MSB, 0);
        controller(midi::CC_RPN_LSB, RegisteredStarts[i].lsb);
        controller(midi::CC_DATA_ENTRY, RegisteredStarts[i].dataMsb);
        controller(midi::CC_DATA_ENTRY_LSB, RegisteredStarts[i].dataLsb);
    }
    // The null parameter: data entry changes nothing until the song selects one.
    if (changed.selectsParameters) {
        controller(midi::CC_RPN_MSB, 127);
        controller(midi::CC_RPN_LSB, 127);
    }
    if (changed.bend && !Withheld(FILTER_PITCH_BEND))
        target_.ChannelMessage(0, channel, midi::KIND_PITCH_BEND, 0, 64);
    if (changed.pressure && !Withheld(FILTER_CHANNEL_PRESSURE))
        target_.ChannelMessageShort(0, channel, midi::KIND_CHANNEL_PRESSURE, 0);
}

void Dispatcher::QueueChasedState(const ChaseState& state, const SongSurvey& survey) {
    target_.SetTag({});
    const size_t sysexCount =
        static_cast<size_t>(std::min<uint64_t>(state.sysexCount, survey.sysex.size()));
    for (size_t i = 0; i < sysexCount && !Withheld(FILTER_SYSTEM_EXCLUSIVE); ++i) {
        const SysexRecord& record = survey.sysex[i];
        if (record.length > SysexSendLimit) continue;
        target_.SystemExclusive(0, survey.sysexBytes.data() + record.offset, record.length);
    }
    // A time code song's timing does not follow its tempo; it plays at the default, as from
    // the top.
    CommandTempo(clock_.timeCode || state.tempo == 0 ? SMF_DEFAULT_BPM
                                                     : TempoCommandValue(state.tempo));
    if (state.numerator >= 0) {
        target_.CommandData(mpu::MPU_CMD_CLOCKS_PER_BEAT, state.clocksPerClick);
        target_.CommandData(mpu::MPU_CMD_BEATS_PER_MEASURE, state.numerator);
    }
    for (int channel = 0; channel < 16; ++channel)
        QueueChasedChannel(channel, state.channels[static_cast<size_t>(channel)]);
}

void Dispatcher::QueueChasedChannel(int channel, const ChannelChase& chased) {
    const bool controllers = !Withheld(FILTER_CONTROLLER);
    auto controller = [&](int number, uint8_t value) {
        if (controllers && value != ChaseUnset)
            target_.ChannelMessage(0, channel, midi::KIND_CONTROLLER, number, value);
    };
    if (chased.resetAll) controller(midi::CC_RESET_ALL_CONTROLLERS, 0);
    controller(midi::CC_BANK_SELECT, chased.controllers[midi::CC_BANK_SELECT]);
    controller(midi::CC_BANK_SELECT_LSB, chased.controllers[midi::CC_BANK_SELECT_LSB]);
    if (chased.program != ChaseUnset && !Withheld(FILTER_PROGRAM_CHANGE))
        target_.ProgramChange(0, channel, chased.program);
    for (int number = 0; number < midi::CC_FIRST_MODE_MESSAGE; ++number) {
        if (!SentApart(number)) controller(number, chased.controllers[static_cast<size_t>(number)]);
    }
    // Each parameter with the data entered for it, in the order the song first set them; then
    // the selection the song left in force.
    for (const ParameterValue& parameter : chased.parameters) {
        if (parameter.kind == PARAMETER_NONE) continue;
        const bool registered = parameter.kind == PARAMETER_REGISTERED;
        controller(registered ? midi::CC_RPN_MSB : midi::CC_NRPN_MSB, parameter.msb);
        controller(registered ? midi::CC_RPN_LSB : midi::CC_NRPN_LSB, parameter.lsb);
        controller(midi::CC_DATA_ENTRY, parameter.dataMsb);
        controller(midi::CC_DATA_ENTRY_LSB, parameter.dataLsb);
    }
    if (chased.selected == PARAMETER_REGISTERED) {
        controller(midi::CC_RPN_MSB, chased.controllers[midi::CC_RPN_MSB]);
        controller(midi::CC_RPN_LSB, chased.controllers[midi::CC_RPN_LSB]);
    } else if (chased.selected == PARAMETER_NRPN) {
        controller(midi::CC_NRPN_MSB, chased.controllers[midi::CC_NRPN_MSB]);
        controller(midi::CC_NRPN_LSB, chased.controllers[midi::CC_NRPN_LSB]);
    }
    if (chased.bend != 0xFFFF && !Withheld(FILTER_PITCH_BEND))
        target_.ChannelMessage(0, channel, midi::KIND_PITCH_BEND, chased.bend & 0x7F,
                               chased.bend >> 7);
    if (chased.pressure != ChaseUnset && !Withheld(FILTER_CHANNEL_PRESSURE))
        target_.ChannelMessageShort(0, channel, midi::KIND_CHANNEL_PRESSURE, chased.pressure);
}

}  // namespace sequencer

#include "sequencer/dispatcher.h"

#include <cstdio>

#include "protocol/mpu401_protocol.h"
#include "sequencer/filter_flags.h"
#include "song/parse_report.h"

namespace sequencer {

namespace {

constexpr uint8_t KIND_NOTE_OFF = 0x80;
constexpr uint8_t KIND_NOTE_ON = 0x90;
constexpr uint8_t KIND_KEY_PRESSURE = 0xA0;
constexpr uint8_t KIND_CONTROLLER = 0xB0;
constexpr uint8_t KIND_PROGRAM_CHANGE = 0xC0;
constexpr uint8_t KIND_CHANNEL_PRESSURE = 0xD0;
constexpr uint8_t KIND_PITCH_BEND = 0xE0;

// The filter bit that withholds a kind of channel message; notes are never withheld.
uint16_t FilterBitOf(uint8_t kind) {
    switch (kind) {
        case KIND_KEY_PRESSURE: return FILTER_KEY_PRESSURE;
        case KIND_CONTROLLER: return FILTER_CONTROLLER;
        case KIND_PROGRAM_CHANGE: return FILTER_PROGRAM_CHANGE;
        case KIND_CHANNEL_PRESSURE: return FILTER_CHANNEL_PRESSURE;
        case KIND_PITCH_BEND: return FILTER_PITCH_BEND;
        default: return 0;
    }
}

}  // namespace

void Dispatcher::StartSong(int division) {
    StartSongClock(clock_, division);
    timebase_ = TimebaseFor(division);
    target_.Command(0xC0 | timebase_ / 24);
    // Without a tempo event at its start a song plays at the SMF default, whatever tempo the
    // device was left at.
    CommandTempo(SMF_DEFAULT_BPM);
}

void Dispatcher::CommandTempo(int tempo) {
    target_.CommandData(mpu::MPU_CMD_SET_TEMPO, tempo);
    SetDeviceRate(clock_, tempo, timebase_);
}

void Dispatcher::DispatchChannelMessage(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) {
    const uint8_t kind = status & 0xF0;
    const int channel = status & 0x0F;
    if (filterFlags_.load(std::memory_order_relaxed) & FilterBitOf(kind)) return;
    const uint32_t timing = TakeTiming(clock_, tick);
    switch (kind) {
        case KIND_NOTE_OFF: target_.Note(timing, channel, data1, 0, 0); break;
        case KIND_NOTE_ON: target_.Note(timing, channel, data1, data2, 1); break;
        case KIND_PROGRAM_CHANGE: target_.ProgramChange(timing, channel, data1); break;
        case KIND_CHANNEL_PRESSURE:
            target_.ChannelMessageShort(timing, channel, kind, data1);
            break;
        default: target_.ChannelMessage(timing, channel, kind, data1, data2); break;
    }
}

void Dispatcher::OnTempo(uint64_t tick, uint32_t microsecondsPerQuarter) {
    // With a time code division the song's timing does not follow its tempo events.
    if (clock_.timeCode) return;
    SetSongTempo(clock_, tick, microsecondsPerQuarter);
    CommandTempo(TempoCommandValue(microsecondsPerQuarter));
}

void Dispatcher::OnTimeSignature(uint64_t, uint8_t numerator, uint8_t, uint8_t clocksPerClick) {
    target_.CommandData(mpu::MPU_CMD_CLOCKS_PER_BEAT, clocksPerClick);
    target_.CommandData(mpu::MPU_CMD_BEATS_PER_MEASURE, numerator);
}

void Dispatcher::OnSystemExclusive(uint64_t tick, const uint8_t* message, size_t length) {
    if (filterFlags_.load(std::memory_order_relaxed) & FILTER_SYSTEM_EXCLUSIVE) return;
    if (length > mpu::SysexPoolSize) {
        char text[96];
        std::snprintf(text, sizeof text, "system-exclusive message of %zu bytes is too long to send",
                      length);
        song::ReportParseError(text);
        return;
    }
    target_.SystemExclusive(TakeTiming(clock_, tick), message, length);
}

}  // namespace sequencer

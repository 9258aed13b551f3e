// The MPU-401 command set as this device carries it out. Commands a host relies on for traffic
// this device cannot give (external sync, the conductor, clock to host, recording) are refused
// rather than accepted and silently not done.
#include <algorithm>
#include <cmath>

#include "device/mpu_engine.h"
#include "midi/midi_bytes.h"
#include "protocol/mpu401_protocol.h"

namespace device {
namespace {

constexpr uint32_t OK = 0;

bool IsDataCommand(uint8_t command) {
    return command >= 0xD0 && command <= 0xEF;
}

}  // namespace

uint32_t MpuEngine::Command(double now, uint8_t command) {
    AdvanceTo(now);  // what came due before the command plays before it
    if (uartMode_) {
        // In UART mode the interface takes only reset; anything else goes unacknowledged.
        if (command != mpu::MPU_CMD_RESET) return mpu::MPU_ERROR_NO_ACK;
        Reset(now);
        return OK;
    }
    if (command <= 0x2F) return SequencerState(now, command);
    if (command <= 0x3F) return ModeCommand(now, command);
    if (command <= 0x7F) return OK;  // channels to reference tables: bookkeeping only
    if (command <= 0x9F) return SwitchCommand(command);
    if (command <= 0xAF) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;  // a request needs its buffer
    if (IsDataCommand(command)) return mpu::MPU_ERROR_ILLEGAL_COMMAND;  // needs its data
    switch (command) {
        case 0xB1:  // relative tempo back to 1:1
            return DeferOrApply(now, 0xE1, std::vector<uint8_t>{0x40});
        case mpu::MPU_CMD_CLEAR_PLAY_COUNTERS:
            ClearPlayCounters(now);
            return OK;
        case mpu::MPU_CMD_CLEAR_PLAY_MAP:
            EndSoundingNotes(now);
            return OK;
        case 0xBA:  // clear record counter: nothing is recorded
            return OK;
        case mpu::MPU_CMD_RESET:
            Reset(now);
            return OK;
        default:
            break;
    }
    if (mpu::MpuTimebaseOf(command) != 0) return DeferOrApply(now, command, {});
    return mpu::MPU_ERROR_ILLEGAL_COMMAND;
}

// 0x00..0x2F: bits 1..0 MIDI real-time out, 3..2 play, 5..4 record. This device never puts
// real-time bytes on the wire, so that the host's pause around every command stays silent.
uint32_t MpuEngine::SequencerState(double now, uint8_t command) {
    const int play = (command >> 2) & 3;
    const int record = (command >> 4) & 3;
    if (play == 3 || record == 3) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    if (record == 2) return mpu::MPU_ERROR_ILLEGAL_COMMAND;  // no MIDI input to record from
    if (play == 1) StopPlay(now);
    if (play == 2) StartPlay(now);
    return OK;
}

uint32_t MpuEngine::ModeCommand(double now, uint8_t command) {
    if (command == mpu::MPU_CMD_UART_MODE) {
        EnterUartMode(now);
        return OK;
    }
    // 0x30..0x39 switch MIDI thru and messages to the host, of which none are sent.
    const bool known = command <= 0x39 && command != 0x31 && command != 0x36;
    return known ? OK : mpu::MPU_ERROR_ILLEGAL_COMMAND;
}

uint32_t MpuEngine::SwitchCommand(uint8_t command) const {
    switch (command) {
        case 0x81:  // FSK sync
        case 0x82:  // MIDI sync: no clock input exists
        case 0x8F:  // conductor on: no conductor requests are sent
        case 0x95:  // clock to host on: no clock bytes are sent
            return mpu::MPU_ERROR_ILLEGAL_COMMAND;
        default:
            return OK;
    }
}

uint32_t MpuEngine::Request(double now, uint8_t command, uint8_t* reply) {
    AdvanceTo(now);
    if (uartMode_) return mpu::MPU_ERROR_NO_ACK;
    if (command < 0xA0 || command > 0xAF) return Command(now, command);
    if (command == 0xA0) {  // track 1's play counter: clocks until the held event
        double clocks = 0;
        if (track_ == TrackState::Holding) {
            clocks = std::ceil(static_cast<double>(held_.dueClock) - ClockAt(CountingSeconds(now)));
        }
        *reply = static_cast<uint8_t>(std::clamp(clocks, 0.0, 255.0));
    } else if (command <= 0xA7 || command == 0xAB) {  // other tracks, record counter
        *reply = 0;
    } else if (command == 0xAC) {
        *reply = 0x15;  // version 1.5
    } else if (command == 0xAD) {
        *reply = 0x01;  // revision
    } else if (command == 0xAF) {
        *reply = static_cast<uint8_t>(tempo_);
    } else {
        return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    }
    return OK;
}

uint32_t MpuEngine::CommandData(double now, uint8_t command, std::span<const uint8_t> data) {
    AdvanceTo(now);
    if (uartMode_) return mpu::MPU_ERROR_NO_ACK;
    if (!IsDataCommand(command)) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;  // takes no data
    if (command <= 0xDF) return WantToSend(now, command, data);
    if (data.size() != 1) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    return OneByteCommand(now, command, data[0]);
}

uint32_t MpuEngine::WantToSend(double now, uint8_t command, std::span<const uint8_t> data) {
    if (command == mpu::MPU_CMD_WANT_TO_SEND_SYSTEM) {
        switch (CheckSystemMessage(data)) {
            case MessageCheck::Complete:
                return DeferOrApply(now, command, data);
            case MessageCheck::WrongLength:
                return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
            case MessageCheck::NotAllowed:
                return mpu::MPU_ERROR_ILLEGAL_COMMAND;
        }
    }
    if (command > 0xD7) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    uint8_t& runningStatus = runningStatus_[command - mpu::MPU_CMD_WANT_TO_SEND_TRACK1];
    if (data.empty()) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    const bool hasStatus = data[0] >= 0x80;
    const uint8_t status = hasStatus ? data[0] : runningStatus;
    if (status == 0 || midi::ChannelDataLength(status) < 0) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    const std::span<const uint8_t> values = data.subspan(hasStatus ? 1 : 0);
    if (values.size() != static_cast<size_t>(midi::ChannelDataLength(status))) {
        return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    }
    if (std::any_of(values.begin(), values.end(), [](uint8_t b) { return b >= 0x80; })) {
        return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    }
    runningStatus = status;
    // The MPU-401 sends a "want to send" channel message at once, playing or not, and a held
    // event keeps its place: the keyboard sounds ahead of the song without moving it.
    uint8_t message[3] = {status, values[0], values.size() > 1 ? values[1] : uint8_t{0}};
    Emit(now, Stamp(now), std::span<const uint8_t>(message, 1 + values.size()), true);
    return OK;
}

uint32_t MpuEngine::OneByteCommand(double now, uint8_t command, uint8_t value) {
    switch (command) {
        case mpu::MPU_CMD_SET_TEMPO:
        case 0xE1:  // relative tempo
        case mpu::MPU_CMD_CLOCKS_PER_BEAT:
        case mpu::MPU_CMD_BEATS_PER_MEASURE:
            return DeferOrApply(now, command, std::vector<uint8_t>{value});
        case 0xE2:  // graduation of relative tempo changes
        case 0xE7:  // clock-to-host rate: no clock bytes are sent
        case 0xED:  // play-counter mask
        case 0xEE:  // channel masks of record input
        case 0xEF:
            return OK;
        case mpu::MPU_CMD_ACTIVE_TRACKS:
            // One track is played; a mask that asks for others would leave them unplayed.
            if ((value & ~0x01) != 0) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
            activeTracksCommanded_ = value;
            return OK;
        default:
            return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    }
}

// Settings and system messages (0xDF) that arrive while an answered item waits take effect when
// it plays: the host sends them right after answering the event before them.
uint32_t MpuEngine::DeferOrApply(double now, uint8_t command, std::span<const uint8_t> data) {
    DeferredCommand deferred{command, std::vector<uint8_t>(data.begin(), data.end())};
    if (track_ == TrackState::Holding) {
        deferred_.push_back(std::move(deferred));
    } else {
        Apply(now, Stamp(now), SettingClock(now), deferred);
    }
    return OK;
}

void MpuEngine::Apply(double now, double seconds, double clock, const DeferredCommand& command) {
    const uint8_t value = command.data.empty() ? 0 : command.data[0];
    if (const int timebase = mpu::MpuTimebaseOf(command.command); timebase != 0) {
        timebase_ = timebase;
        RestartGridAt(clock);
        return;
    }
    switch (command.command) {
        case mpu::MPU_CMD_SET_TEMPO:
            tempo_ = std::clamp(static_cast<int>(value), mpu::MPU_TEMPO_MIN, mpu::MPU_TEMPO_MAX);
            RestartGridAt(clock);
            break;
        case 0xE1:
            relativeTempo_ = std::max(1, static_cast<int>(value));  // 0 would stop the clock
            RestartGridAt(clock);
            break;
        case mpu::MPU_CMD_CLOCKS_PER_BEAT:
            clocksPerBeat_ = value;
            break;
        case mpu::MPU_CMD_BEATS_PER_MEASURE:
            beatsPerMeasure_ = value;
            break;
        default:  // 0xDF: the message itself
            Emit(now, seconds, command.data);
            break;
    }
}

}  // namespace device

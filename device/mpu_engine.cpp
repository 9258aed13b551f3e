#include "device/mpu_engine.h"

#include <algorithm>

#include "midi/midi_bytes.h"
#include "protocol/mpu401_protocol.h"

namespace device {

std::optional<uint8_t> MpuEngine::TakeHostByte() {
    if (!requestQueued_) return std::nullopt;
    requestQueued_ = false;
    return mpu::MPU_REQUEST_TRACK1;
}

std::optional<double> MpuEngine::NextDue() const {
    if (!playing_ || track_ != TrackState::Holding) return std::nullopt;
    return *playEpoch_ + HeldSeconds();
}

uint32_t MpuEngine::Write(double now, std::span<const uint8_t> bytes) {
    if (uartMode_) {
        for (uint8_t byte : bytes) {
            uartParser_.Feed(
                byte, [&](std::span<const uint8_t> message) { Emit(now, Stamp(now), message); });
        }
        return 0;
    }
    AdvanceTo(now);
    if (bytes.empty()) return 0;
    const uint8_t first = bytes[0];
    // The host's "no more data for now" ahead of every command: it answers nothing.
    if (first == mpu::MPU_MARK_DATA_END && bytes.size() == 1) return 0;
    if (first > mpu::MPU_MAX_TIMING) {
        if (first != mpu::MPU_TIMING_OVERFLOW) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
        if (bytes.size() != 1) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
        if (track_ != TrackState::Requested) return mpu::MPU_ERROR_GENERAL_FAILURE;
        Hold(now, mpu::MPU_OVERFLOW_CLOCKS, nullptr, 0);
        return 0;
    }
    if (bytes.size() < 2) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    const uint8_t second = bytes[1];
    // T + F8 (no operation) or T + F9 (measure end): wait T, play nothing.
    if (second == mpu::MPU_MARK_NO_OPERATION || second == mpu::MPU_MARK_MEASURE_END) {
        if (bytes.size() != 2) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
        if (track_ != TrackState::Requested) return mpu::MPU_ERROR_GENERAL_FAILURE;
        Hold(now, first, nullptr, 0);
        return 0;
    }
    // Data end (T + FC) would need All End in the read stream, which this device never sends;
    // system messages are not track data.
    if (midi::IsSystemStatus(second)) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    const bool hasStatus = midi::IsStatus(second);
    const uint8_t status = hasStatus ? second : runningStatus_[0];
    if (status == 0) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    const std::span<const uint8_t> data = bytes.subspan(hasStatus ? 2 : 1);
    if (data.size() != static_cast<size_t>(midi::ChannelDataLength(status))) {
        return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    }
    if (std::any_of(data.begin(), data.end(), [](uint8_t b) { return midi::IsStatus(b); })) {
        return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    }
    if (track_ != TrackState::Requested) return mpu::MPU_ERROR_GENERAL_FAILURE;
    runningStatus_[0] = status;
    const uint8_t message[3] = {status, data[0], data.size() > 1 ? data[1] : uint8_t{0}};
    Hold(now, first, message, static_cast<uint8_t>(1 + data.size()));
    return 0;
}

// Only the first answer of the run can be late (its request may have waited); the rest would each
// come at the clock on which the one before played, so the run's clocks simply add up.
uint32_t MpuEngine::WriteOverflows(double now, uint32_t count) {
    if (uartMode_) return mpu::MPU_ERROR_ILLEGAL_COMMAND;
    AdvanceTo(now);
    if (count == 0) return mpu::MPU_ERROR_INVALID_BUFFER_SIZE;
    if (track_ != TrackState::Requested) return mpu::MPU_ERROR_GENERAL_FAILURE;
    Hold(now, static_cast<int64_t>(count) * mpu::MPU_OVERFLOW_CLOCKS, nullptr, 0);
    return 0;
}

// T counts from the previous event's clock, however late the answer came: a burst of answers on
// one clock, a late answer or a loaded moment delays only what could not be played in time, and
// the events after it play on their clocks again. Only the answer that opens a grid or ends a
// stall counts from its arrival.
void MpuEngine::Hold(double now, int64_t clocks, const uint8_t* message, uint8_t length) {
    requestQueued_ = false;  // an answer to a request that was never read consumes it
    held_ = HeldItem{};
    std::copy(message, message + length, held_.message);
    held_.length = length;
    const double arrival = CountingSeconds(now);
    if (AnswerStartsGrid(arrival)) StartGridOnArrival(arrival);
    held_.dueClock = playedClock_ + clocks;
    track_ = TrackState::Holding;
}

void MpuEngine::AdvanceTo(double now) {
    // Due times and Stamp(now) come from different sums: a due time a rounding error ahead is due.
    constexpr double DUE_EPSILON = 1e-9;
    while (playing_ && track_ == TrackState::Holding && HeldSeconds() <= Stamp(now) + DUE_EPSILON) {
        PlayHeld(now);
    }
}

void MpuEngine::PlayHeld(double now) {
    const double seconds = HeldSeconds();
    const int64_t clock = held_.dueClock;
    if (held_.length > 0) Emit(now, seconds, std::span<const uint8_t>(held_.message, held_.length));
    // Commands that arrived while the item waited belong after it, at its clock.
    std::vector<DeferredCommand> deferred;
    deferred.swap(deferred_);
    track_ = TrackState::Idle;
    for (const DeferredCommand& command : deferred) {
        Apply(now, seconds, static_cast<double>(clock), command);
    }
    RaiseRequest(now, clock, false);
}

void MpuEngine::RaiseRequest(double now, int64_t playedClock, bool opening) {
    playedClock_ = playedClock;
    requestRaised_ = CountingSeconds(now);
    openingRequest_ = opening;
    track_ = TrackState::Requested;
    requestQueued_ = true;
}

void MpuEngine::StartPlay(double now) {
    if (!playEpoch_) playEpoch_ = now;
    if (!playing_) {
        if (gridRunning_) {
            ResumeGrid(now);
        } else {
            StartGrid(Stamp(now));
        }
        playing_ = true;
    }
    if (!track1Active_) return;
    if (track_ == TrackState::Idle) {
        RaiseRequest(now, ClockPeriodAt(Stamp(now)), true);
    } else if (track_ == TrackState::Requested) {
        // The host may have read the request and thrown it away while play was stopped.
        requestQueued_ = true;
    }
    AdvanceTo(now);
}

void MpuEngine::StopPlay(double now) {
    if (!playing_) return;
    stopSeconds_ = Stamp(now);
    playing_ = false;
}

// The counters start again from clock 0 of a new grid: at once while playing, else at the start.
void MpuEngine::ClearPlayCounters(double now) {
    DropHeldItem(now);
    track_ = TrackState::Idle;
    requestQueued_ = false;
    gridRunning_ = false;
    track1Active_ = (activeTracksCommanded_ & 0x01) != 0;
    if (!playing_) return;
    StartGrid(Stamp(now));
    if (track1Active_) RaiseRequest(now, 0, true);
}

// What was accepted is not lost: commands waiting behind the dropped item run at once.
void MpuEngine::DropHeldItem(double now) {
    if (track_ == TrackState::Holding) track_ = TrackState::Idle;
    std::vector<DeferredCommand> deferred;
    deferred.swap(deferred_);
    for (const DeferredCommand& command : deferred) {
        Apply(now, Stamp(now), ClockAt(Stamp(now)), command);
    }
}

void MpuEngine::Reset(double now) {
    DropHeldItem(now);
    EndSoundingNotes(now);
    uartMode_ = false;
    uartParser_.Reset();
    playing_ = false;
    gridRunning_ = false;
    activeTracksCommanded_ = 0;
    track1Active_ = false;
    track_ = TrackState::Idle;
    requestQueued_ = false;
    tempo_ = mpu::MPU_DEFAULT_TEMPO;
    relativeTempo_ = 0x40;
    timebase_ = mpu::MPU_DEFAULT_TIMEBASE;
    clocksPerBeat_ = 12;
    beatsPerMeasure_ = 8;
    std::fill(std::begin(runningStatus_), std::end(runningStatus_), uint8_t{0});
}

void MpuEngine::EnterUartMode(double now) {
    DropHeldItem(now);
    EndSoundingNotes(now);
    playing_ = false;
    gridRunning_ = false;
    track_ = TrackState::Idle;
    requestQueued_ = false;
    uartParser_.Reset();
    uartMode_ = true;
}

void MpuEngine::Close(double now) {
    DropHeldItem(now);
    EndSoundingNotes(now);
}

void MpuEngine::EndSoundingNotes(double now) {
    notes_.ForEachRelease([&](uint8_t status, uint8_t data1, uint8_t data2) {
        const uint8_t message[3] = {status, data1, data2};
        Emit(now, Stamp(now), message);
    });
}

// A song message handed over late after one sent at once (a "want to send" message) would lie
// before it: it takes that one's time, so that device times never go back.
void MpuEngine::Emit(double now, double deviceSeconds, std::span<const uint8_t> message,
                     bool immediate) {
    notes_.Apply(message);
    lastSeconds_ = std::max(lastSeconds_, deviceSeconds);
    sink_.Send(OutgoingMessage{lastSeconds_, Stamp(now), message, immediate});
}

}  // namespace device

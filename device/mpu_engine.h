// The MPU-401's intelligent mode as a plain state machine over the clock's time: no threads, no
// clock of its own. SoftwareMpu401 (software_mpu401_device.h) drives it under its lock and calls
// AdvanceTo whenever time may have passed a due time. The state machine is described in
// docs/driver-protocol.md.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/midi_message.h"
#include "device/midi_output.h"
#include "midi/note_tracker.h"

namespace device {

// The engine's MIDI goes to an output (midi_output.h), one complete message at a time with its
// times.
class MpuEngine {
  public:
    explicit MpuEngine(MidiOutput& sink) : sink_(sink) {}

    // Every entry point takes the clock's time now and returns 0 or an MPU error code.
    uint32_t Command(double now, uint8_t command);
    uint32_t CommandData(double now, uint8_t command, std::span<const uint8_t> data);
    uint32_t Request(double now, uint8_t command, uint8_t* reply);
    uint32_t Write(double now, std::span<const uint8_t> bytes);
    // Answers the open request with a run of count timing overflows, as count 0xF8 writes that
    // each come at once on the request they answer: one held wait of count x 240 clocks. For a
    // clock on which no time passes between a request and its answer (virtual time).
    uint32_t WriteOverflows(double now, uint32_t count);

    // The byte stream to the host: only track 1's request.
    bool HostBytePending() const { return requestQueued_; }
    std::optional<uint8_t> TakeHostByte();

    // When the held item comes due (on the clock's scale), if one waits and play is on.
    std::optional<double> NextDue() const;
    // Plays everything due at or before now.
    void AdvanceTo(double now);
    // The device closes: pending messages go out, then every sounding note ends.
    void Close(double now);
    // Seconds since the first play start (0 before it): the scale of device times and the grid.
    double Stamp(double now) const { return playEpoch_ ? now - *playEpoch_ : 0.0; }

    double ClocksPerSecond() const;

    // An answer that comes this long after its request was raised (the device stood idle, the
    // host stalled) starts the grid again at its arrival; any sooner, however late, it counts from
    // the previous event's clock. Far above the host's round trips, the longest burst of
    // same-clock answers and a loaded moment; far below a rest a listener hears as one.
    static constexpr double STALL_SECONDS = 0.1;

  private:
    enum class TrackState { Idle, Requested, Holding };
    struct HeldItem {
        uint8_t message[3] = {};
        uint8_t length = 0;  // 0: a mark or an overflow, nothing to play
        int64_t dueClock = 0;
    };
    // The clock grid: clock positions run linearly from (startSeconds, startClock) at the rate of
    // the settings in force since then. Integer positions are the clocks; clock k's period is
    // [k, k + 1). Times are device times (Stamp).
    struct Grid {
        double startSeconds = 0;
        double startClock = 0;
        double clocksPerSecond = 200;
    };
    struct DeferredCommand {
        uint8_t command;
        std::vector<uint8_t> data;
    };

    // mpu_commands.cpp
    uint32_t SequencerState(double now, uint8_t command);
    uint32_t ModeCommand(double now, uint8_t command);
    uint32_t SwitchCommand(uint8_t command) const;
    uint32_t WantToSend(double now, uint8_t command, std::span<const uint8_t> data);
    uint32_t OneByteCommand(double now, uint8_t command, uint8_t value);
    uint32_t DeferOrApply(double now, uint8_t command, std::span<const uint8_t> data);
    // A message goes out at device time `seconds`; a new rate counts from grid position `clock`.
    void Apply(double now, double seconds, double clock, const DeferredCommand& command);

    // mpu_engine.cpp
    void StartPlay(double now);
    void StopPlay(double now);
    void ClearPlayCounters(double now);
    void Reset(double now);
    void EnterUartMode(double now);
    void DropHeldItem(double now);
    // opening: no event has played on this grid yet, so its answer starts the grid.
    void RaiseRequest(double now, int64_t playedClock, bool opening);
    void Hold(double now, int64_t clocks, const uint8_t* message, uint8_t length);
    void PlayHeld(double now);
    void EndSoundingNotes(double now);
    void Emit(double now, double deviceSeconds, std::span<const uint8_t> message,
              bool immediate = false);

    // mpu_clock_grid.cpp: the grid arithmetic.
    double ClockAt(double seconds) const;
    int64_t ClockPeriodAt(double seconds) const;
    double TimeOfClock(double clock) const;
    // The device time of the held item: its clock on the grid, also when it came too late for it.
    double HeldSeconds() const;
    // Device time at which the track counts: now while playing, the stop while stopped.
    double CountingSeconds(double now) const;
    // Clock 0 of a new grid at device time seconds.
    void StartGrid(double seconds);
    // The current settings' rate counts from grid position clock on.
    void RestartGridAt(double clock);
    // Where a setting that arrives now with no item held takes effect.
    double SettingClock(double now) const;
    // A stop longer than a stall moves the grid later by the whole clock periods it lasted.
    void ResumeGrid(double now);
    // The open request's answer, arriving at device time `arrival`, counts from a new grid.
    bool AnswerStartsGrid(double arrival) const;
    // A stall: the grid goes on from a clock that starts at arrival, which the answer counts from.
    void StartGridOnArrival(double arrival);

    MidiOutput& sink_;
    std::optional<double> playEpoch_;

    bool uartMode_ = false;
    MidiStreamParser uartParser_;
    bool playing_ = false;
    uint8_t activeTracksCommanded_ = 0;  // 0xEC's mask; takes effect at 0xB8
    bool track1Active_ = false;

    Grid grid_;
    bool gridRunning_ = false;  // false until play starts, and again after 0xB8 and reset
    double stopSeconds_ = 0;    // device time at which play last stopped

    TrackState track_ = TrackState::Idle;
    bool requestQueued_ = false;  // the request byte waits to be read
    int64_t playedClock_ = 0;     // clock of the previous event: T counts from here
    // Device time (while counting) at which the open request was raised, and whether it is the
    // first of its grid.
    double requestRaised_ = 0;
    bool openingRequest_ = false;
    double lastSeconds_ = 0;  // the device time of the last message sent: none goes before it
    HeldItem held_;
    std::vector<DeferredCommand> deferred_;  // arrived while held_ waited, in arrival order

    int tempo_ = 100;
    int relativeTempo_ = 0x40;
    int timebase_ = 120;
    int clocksPerBeat_ = 12;
    int beatsPerMeasure_ = 8;
    uint8_t runningStatus_[8] = {};  // per track, shared by track data and 0xD0 + track

    midi::NoteTracker notes_;
};

}  // namespace device

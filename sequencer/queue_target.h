// What the sequencer puts into the event queue, as one small interface: the real queue in the
// program, a recorder in tests, a discarding target in the fuzz target and the benchmark.
// Timings are in device clocks, any size (the queue splits long waits itself).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "mpu/event_queue.h"

namespace sequencer {

class QueueTarget {
public:
    virtual ~QueueTarget() = default;
    virtual void Note(uint32_t timing, int channel, int note, int velocity, int on) = 0;
    virtual void ProgramChange(uint32_t timing, int channel, int program) = 0;
    virtual void ChannelMessage(uint32_t timing, int channel, int status, int data1,
                                int data2) = 0;
    virtual void ChannelMessageShort(uint32_t timing, int channel, int status, int data1) = 0;
    virtual void Command(int command) = 0;
    virtual void CommandData(int command, int data) = 0;
    // A complete message, 0xF0 .. 0xF7, of at most mpu::SysexPoolSize bytes.
    virtual void SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) = 0;
    // Returns once everything queued before has gone to the device.
    virtual void DrainAndWait() = 0;
    // The Stop command's silence, in this order: flush, sustain off, All Notes Off.
    virtual void FlushQueue() = 0;
    virtual void SustainOff() = 0;
    virtual void AllNotesOff() = 0;
    // While set, a long wait that is still being queued is cut short and its event dropped, so
    // that a stop never waits for the silence a hostile delta stands for.
    virtual void CutLongWaits(bool cut) { (void)cut; }
    // A song that has played to its end: the note-offs and pedal releases that what was queued
    // still owes (a track cut short, a release withheld by a filter turned on meanwhile), so that
    // nothing the song started sounds on once it has stopped playing.
    virtual void ReleaseSounding() {}
};

class EventQueueTarget final : public QueueTarget {
public:
    explicit EventQueueTarget(mpu::EventQueue& queue) : queue_(queue) {}

    void Note(uint32_t timing, int channel, int note, int velocity, int on) override;
    void ProgramChange(uint32_t timing, int channel, int program) override;
    void ChannelMessage(uint32_t timing, int channel, int status, int data1, int data2) override;
    void ChannelMessageShort(uint32_t timing, int channel, int status, int data1) override;
    void Command(int command) override;
    void CommandData(int command, int data) override;
    void SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) override;
    void DrainAndWait() override;
    void FlushQueue() override;
    void SustainOff() override;
    void AllNotesOff() override;
    void CutLongWaits(bool cut) override;
    void ReleaseSounding() override;

private:
    void Follow(int channel, int kind, int data1, int data2);
    void ForgetSounding();

    mpu::EventQueue& queue_;
    // What the queued messages leave sounding: note-ons not yet ended per channel and key, and
    // pedals down. A well-formed song ends with none, and its end then queues nothing more.
    std::array<std::array<uint16_t, 128>, 16> notesDown_{};
    std::array<bool, 16> pedalDown_{};
};

}  // namespace sequencer

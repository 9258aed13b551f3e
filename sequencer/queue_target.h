// What the sequencer puts into the event queue, as one small interface: the real queue in the
// program, a recorder in tests, a discarding target in the fuzz target and the benchmark.
// Timings are in device clocks, any size (the queue splits long waits itself).
//
// Position: before the entries of each song event the sequencer sets that event's tag (its place
// in the merge and its song time); the queue's output side publishes the tag of the last entry
// the device has played (Sounded), which is how Continue and the position display know what has
// sounded. Entries queued with no song event behind them (the chased state of a jump) are
// queued untagged.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "midi/note_tracker.h"
#include "mpu/event_queue.h"

namespace sequencer {

class QueueTarget {
  public:
    virtual ~QueueTarget() = default;
    virtual void Note(uint32_t timing, int channel, int note, int velocity, int on) = 0;
    virtual void ProgramChange(uint32_t timing, int channel, int program) = 0;
    virtual void ChannelMessage(uint32_t timing, int channel, int status, int data1, int data2) = 0;
    virtual void ChannelMessageShort(uint32_t timing, int channel, int status, int data1) = 0;
    virtual void Command(int command) = 0;
    virtual void CommandData(int command, int data) = 0;
    // A complete message, 0xF0 .. 0xF7, of at most SysexSendLimit bytes (dispatcher.h).
    virtual void SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) = 0;
    // A wait at which nothing plays, so that the device counts it at the rate in force before
    // the command that follows; nothing for 0.
    virtual void Wait(uint32_t timing) = 0;
    // Returns once everything queued before has gone to the device and the device has played the
    // last of it (or a stop came).
    virtual void DrainAndWait() = 0;
    // A song that has played to its end: the note-offs and pedal releases that what was queued
    // still owes (a track cut short, a release withheld by a filter turned on meanwhile), so that
    // nothing the song started sounds on once it has stopped playing. A key or pedal that the
    // immediate lane holds as well is left to the lane's own release.
    virtual void ReleaseSounding() {}

    // The tag of the entries queued from now on; {} leaves them untagged.
    virtual void SetTag(const mpu::SongTag& tag) { (void)tag; }
    // Stop. Any thread, returns at once: the song producers refuse from now on, the queued song
    // entries are discarded, the device's held event is dropped and what the song left sounding
    // ends (never what the immediate lane holds).
    virtual void StopSong() {}
    // Song entries are taken again: by a run before it queues, and after a stop that came with no
    // run queueing.
    virtual void AcceptSongEntries() {}
    // Workers only: until every StopSong so far has been carried out on the device.
    virtual void WaitStopSettled() {}
    // What has sounded, from any thread: the tag of the last entry the device has played.
    virtual mpu::SoundedPosition Sounded() const { return {}; }
    // The worker, before it queues a run's first entry: forget what earlier runs sounded.
    virtual void ResetSounded() {}
    // The queue's clock in seconds (the clock Sounded's times are on).
    virtual double Now() const { return 0; }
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
    void Wait(uint32_t timing) override;
    void DrainAndWait() override;
    void ReleaseSounding() override;
    void SetTag(const mpu::SongTag& tag) override { tag_ = tag; }
    void StopSong() override;
    void AcceptSongEntries() override;
    void WaitStopSettled() override;
    mpu::SoundedPosition Sounded() const override;
    void ResetSounded() override;
    double Now() const override;

  private:
    void Follow(int channel, int kind, int data1, int data2);
    void ForgetSounding();

    mpu::EventQueue& queue_;
    // Worker only, like everything below: the tag of the event being queued.
    mpu::SongTag tag_;
    // What the queued messages leave sounding: note-ons not yet ended per channel and key, and
    // pedals down. A well-formed song ends with none, and its end then queues nothing more. A
    // run starts with none (a stop ends what the song left; ResetSounded forgets it).
    midi::NoteTracker sounding_;
};

}  // namespace sequencer

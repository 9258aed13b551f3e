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
#include "sequencer/pending_queue_calls.h"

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
    // Returns once everything queued before has gone to the device (or a stop came).
    virtual void DrainAndWait() = 0;
    virtual void FlushQueue() = 0;
    virtual void SustainOff() = 0;
    virtual void AllNotesOff() = 0;
    // While set, a long wait that is still being queued is cut short and its event dropped; the
    // stop of a queue that cannot say what sounded needs it to join the worker.
    virtual void CutLongWaits(bool cut) { (void)cut; }
    // A song that has played to its end: the note-offs and pedal releases that what was queued
    // still owes (a track cut short, a release withheld by a filter turned on meanwhile), so that
    // nothing the song started sounds on once it has stopped playing.
    virtual void ReleaseSounding() {}

    // The tag of the entries queued from now on; {} leaves them untagged.
    virtual void SetTag(const mpu::SongTag& tag) { (void)tag; }
    // Any thread, returns at once: the song producers refuse from now on, the queued song
    // entries are discarded, the device's held event is dropped and every channel silenced.
    // Used where StopsOnItsOwn; otherwise Stop flushes, joins the worker, flushes again and
    // silences.
    virtual bool StopsOnItsOwn() const { return false; }
    virtual void StopSong() {}
    // The next run may queue again (before a worker starts).
    virtual void AcceptSongEntries() {}
    // Workers only: until every StopSong so far has been carried out on the device.
    virtual void WaitStopSettled() {}
    // What has sounded, from any thread; meaningful only where KnowsSounded (a target that
    // cannot tell leaves Continue to go on where the merge stopped).
    virtual bool KnowsSounded() const { return false; }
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
    void FlushQueue() override;
    void SustainOff() override;
    void AllNotesOff() override;
    void CutLongWaits(bool cut) override;
    void ReleaseSounding() override;
    void SetTag(const mpu::SongTag& tag) override { tag_ = tag; }
    void StopSong() override;
    void AcceptSongEntries() override;
    void WaitStopSettled() override;
    bool KnowsSounded() const override;
    bool StopsOnItsOwn() const override { return stopsOnItsOwn_; }
    // On, Stop is the queue's StopSong, which returns at once, drops the event the device holds
    // and refuses every song producer until the next worker has seen the stop carried out; off
    // (for now the default), Stop joins the worker between two flushes and the held event plays.
    void SetStopsOnItsOwn(bool on) { stopsOnItsOwn_ = on; }
    mpu::SoundedPosition Sounded() const override;
    void ResetSounded() override;
    double Now() const override;

  private:
    void Follow(int channel, int kind, int data1, int data2);
    void ForgetSounding();

    mpu::EventQueue& queue_;
    bool stopsOnItsOwn_ = false;
    // Worker only, like everything below: the tag of the event being queued.
    mpu::SongTag tag_;
    // What the queued messages leave sounding: note-ons not yet ended per channel and key, and
    // pedals down. A well-formed song ends with none, and its end then queues nothing more. A
    // run starts with none (a stop silences everything; ResetSounded forgets it).
    midi::NoteTracker sounding_;
};

}  // namespace sequencer

// The dispatcher: what the merger hands over becomes queue entries. Channel messages pass the
// user's filters, tempo and time signature become device commands, complete system-exclusive
// messages go out unless filtered (one longer than the queue can carry is refused with a parse
// line), every timed entry gets its timing from the song clock, and every entry of a song event
// carries the event's tag (its place in the merge and its exact song time). The time of an event
// that queues nothing is carried into the next message, so the device's timeline keeps the song's;
// only a tempo change queues the wait up to its tick ahead of its command, since the two tempos
// count different parts of that wait.
//
// Runs on the playback worker only. FilterFlags is written by the main thread and read afresh
// for every message.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>

#include "mpu/event_queue.h"
#include "sequencer/chase_state.h"
#include "sequencer/queue_target.h"
#include "sequencer/song_clock.h"
#include "sequencer/start_state.h"
#include "sequencer/track_merger.h"

namespace sequencer {

struct SongSurvey;

// The longest system-exclusive message that is sent: what the queue's pool holds and the device
// call's 16-bit count carries, whichever is less.
constexpr size_t SysexSendLimit = std::min(mpu::SysexMaxLength, mpu::SysexPoolSize);

class Dispatcher final : public MergeSink {
  public:
    Dispatcher(QueueTarget& target, const std::atomic<uint16_t>& filterFlags)
        : target_(target), filterFlags_(filterFlags) {}

    // A new song: queues the timebase for the division and the SMF default tempo, and starts the
    // song clock at time 0.
    void StartSong(int division);
    // A run that starts at song time micros, with the song clock (song part) where the chase left
    // it: the next message's timing counts from micros.
    // The device's timebase is queued again (the device may have been reset meanwhile).
    void StartAt(int division, const SongClock& songClock, int64_t micros);
    // Where every channel starts the song (start_state.h), queued untagged and at once: before the
    // song's first event on Play, before the chased state on a jump or Continue. The filters
    // withhold from it what they withhold from playback.
    void QueueStartState(const SongChanges& changes);
    // The chased state, queued untagged and at once: the song's system-exclusive messages so far
    // (they may reset the instrument, so they go first), tempo and time signature, then per
    // channel bank and program, controllers, parameters, pitch bend and channel pressure. The
    // filters withhold from it what they withhold from playback.
    void QueueChasedState(const ChaseState& state, const SongSurvey& survey);

    void BeforeEvent(uint64_t sequence, uint64_t tick) override;
    void OnChannelMessage(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) override {
        DispatchChannelMessage(tick, status, data1, data2);
    }
    // One channel message, status 0x80..0xEF, through the filters into the queue.
    void DispatchChannelMessage(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2);
    void OnTempo(uint64_t tick, uint32_t microsecondsPerQuarter) override;
    void OnTimeSignature(uint64_t tick, uint8_t numerator, uint8_t denominatorPower,
                         uint8_t clocksPerClick) override;
    void OnSystemExclusive(uint64_t tick, const uint8_t* message, size_t length) override;

    const SongClock& Clock() const { return clock_; }

  private:
    void CommandTempo(int tempo);
    bool Withheld(uint16_t filterBit) const;
    void QueueChasedChannel(int channel, const ChannelChase& chased);
    void QueueChannelStart(int channel, const ChannelChanges& changed);

    QueueTarget& target_;
    const std::atomic<uint16_t>& filterFlags_;
    SongClock clock_;
    int timebase_ = 0;
};

}  // namespace sequencer

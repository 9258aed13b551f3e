// The dispatcher: what the decoder hands over becomes queue entries. Channel messages pass the
// user's filters, tempo and time signature become device commands, complete system-exclusive
// messages go out unless filtered, and every timed entry gets its timing from the song clock.
//
// Runs on the playback worker only. FilterFlags is written by the main thread and read afresh
// for every message.
#pragma once

#include <atomic>
#include <cstdint>

#include "sequencer/queue_target.h"
#include "sequencer/song_clock.h"
#include "song/event_sink.h"

namespace sequencer {

class Dispatcher final : public song::EventSink {
public:
    Dispatcher(QueueTarget& target, const std::atomic<uint16_t>& filterFlags)
        : target_(target), filterFlags_(filterFlags) {}

    // A new song: queues the timebase for the division and the SMF default tempo, and starts the
    // song clock at time 0.
    void StartSong(int division);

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

    QueueTarget& target_;
    const std::atomic<uint16_t>& filterFlags_;
    SongClock clock_;
    int timebase_ = 0;
};

}  // namespace sequencer

// Where the decoder hands what it has decoded. The sequencer implements it; the decoder knows
// nothing above it. Every call carries the song time of the event in ticks of the division.
#pragma once

#include <cstddef>
#include <cstdint>

namespace song {

class EventSink {
  public:
    virtual ~EventSink() = default;
    // status 0x80..0xEF with its channel; data2 is 0 for messages of one data byte.
    virtual void OnChannelMessage(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) = 0;
    // Never 0.
    virtual void OnTempo(uint64_t tick, uint32_t microsecondsPerQuarter) = 0;
    virtual void OnTimeSignature(uint64_t tick, uint8_t numerator, uint8_t denominatorPower,
                                 uint8_t clocksPerClick) = 0;
    // A complete message, 0xF0 .. 0xF7, valid only during the call.
    virtual void OnSystemExclusive(uint64_t tick, const uint8_t* message, size_t length) = 0;
};

}  // namespace song

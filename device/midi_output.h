// The one small interface every MIDI output of the device is behind: the device sends to it and
// never knows which output it is (outputs/ holds them and opens the one chosen).
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace device {

class DeviceClock;

// One complete message the device sends, valid during the call that receives it. Both times are
// seconds since the first play start on the device's clock.
struct OutgoingMessage {
    // Where the message belongs on the device's clock grid: the time of the clock it played on,
    // also when the host answered too late for it. Exact, also on the real clock, so outputs that
    // can schedule (a file, a sample or frame position) place each message by it.
    double seconds = 0;
    // When the device handed it over: later than `seconds` by the wake-up lateness of the
    // device's thread, or by the host's when it answered late. Outputs map their own clocks to
    // the device's with it.
    double sentSeconds = 0;
    std::span<const uint8_t> bytes;
    // Sent at once by the host's "want to send" (a key played, a stop's silence), not at a clock
    // of the song: an output with latency of its own plays it as soon as it can.
    bool immediate = false;
};

class MidiOutput {
  public:
    virtual ~MidiOutput() = default;
    // Called under the device's lock, so never concurrently, in the order the device plays:
    // seconds never goes back. Must not block or do slow
    // work (rendering, file writes): that belongs on the output's own thread.
    virtual void Send(const OutgoingMessage& message) = 0;
    // The device closes at seconds: render what is left, flush, report a failed file. Called
    // once, outside the device's lock, after the last Send.
    virtual void Close(double seconds) { (void)seconds; }
    // An output whose sound keeps a time of its own (the synthesizer's audio) gives the device
    // that time to play on, so that what is heard does not drift from what the device plays.
    virtual std::shared_ptr<DeviceClock> OwnClock() const { return nullptr; }
};

}  // namespace device

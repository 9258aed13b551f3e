// Where the JACK output puts each message the device sends: its device time mapped to JACK's
// clock (jack_get_time()'s microseconds), plus a constant latency of one period, at the frame of
// that time within the cycle that holds it; and what it sends again after an xrun, so that no
// note is left sounding. Only arithmetic and bookkeeping, so it is tested without a server.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>

#include "midi/note_tracker.h"
#include "outputs/clock_offset_tracker.h"

namespace device {

// Device time to JACK's clock. JACK's is the raw monotonic clock, the device's the monotonic clock
// that time synchronisation slews, by microseconds a second at most: the offset between them is
// nearly constant. Each message gives a reading of it (JACK's now in Send minus the hand-over
// time), which is over the true offset by the delay between the device taking its hand-over
// time and Send reading JACK's clock: microseconds, unless the thread was preempted there. So the
// smallest recent reading is the best estimate. The retune step is far beyond any preemption
// between the hand-over and Send that a message could still be on time after (one period at
// most), far below the jump of a device clock that was stopped or restarted. The rise is far
// slower than the smallest readings come (every message gives one): a late reading never lifts
// the mapping by a frame between two good ones.
constexpr ClockOffsetTracker::Settings JACK_CLOCK_MAPPING{
    .best = ClockOffsetTracker::Best::Smallest,
    .retuneSeconds = 0.1,
    .driftPerSecond = 50e-6,
};

// One JACK cycle, as jack_get_cycle_times() gives it: frames run from `frame` to frame + frames
// while JACK's clock runs from currentMicros to nextMicros (its own estimate of the next wake-up;
// the next cycle starts there).
struct JackCycle {
    uint32_t frame;
    uint32_t frames;
    double currentMicros;
    double nextMicros;
};

// Whether each cycle a client runs ran as a cycle should: its first frame one period after the
// first of the one before, and JACK's clock, when the client looks, still before the cycle's end.
// Otherwise the server or the client was running late (an xrun), and what goes out now may not
// arrive at its frame. One a client, fed every cycle it runs.
class JackCycleStep {
  public:
    bool InStep(const JackCycle& cycle, double nowMicros) {
        const bool followsOn = !haveLast_ || cycle.frame == lastFrame_ + cycle.frames;
        haveLast_ = true;
        lastFrame_ = cycle.frame;
        return followsOn && nowMicros <= cycle.nextMicros;
    }

  private:
    bool haveLast_ = false;
    uint32_t lastFrame_ = 0;
};

struct JackPlacement {
    enum class Where {
        LaterCycle,  // its time lies in a later cycle: leave it in the ring
        ThisCycle,   // at offset
    };
    Where where;
    uint32_t offset;  // within the cycle
    // Off its frame: its time had passed when the cycle began (it goes at the cycle's start), or
    // the message ahead of it goes later (the device sent that one late, with its arrival time).
    bool late;
};

// The cycle's offset of a message whose time (device time mapped, latency added) is atMicros,
// never before notBefore (the offset of the message ahead of it in this cycle). The inverse of
// JACK's own frame-to-time mapping over the same cycle, so a receiver that maps the arrival frame
// with jack_frames_to_time() gets atMicros back, to the rounding of one frame.
JackPlacement PlaceInCycle(double atMicros, const JackCycle& cycle, uint32_t notBefore);

// A message that ends sound: a note-off (or a note-on at velocity 0), the sustain pedal let go,
// All Sound Off, Reset All Controllers (it lets the pedal go), All Notes Off and the mode
// messages after it. These are never dropped: when the output's ring is full, they take room kept
// for them, and past that they wait, coalesced, for room.
bool EndsSound(std::span<const uint8_t> message);

// What went into the JACK buffer that a receiver could have lost, and may be sent again. A cycle
// that the server or a client ran late (an xrun) can lose its events or hand them over twice: JACK
// MIDI has no delivery of its own. A release sent twice is harmless as long as nothing has undone
// it since (the key struck again, the pedal pressed), so the output keeps, for each key, the
// pedal and All Sound Off of each channel, when the stream last released it and nothing undid
// it; the note and pedal rules are the tracker's. A key struck twice and released once still
// sounds: no note-off goes again for it. Fixed storage; the process thread's alone.
class JackReleases {
  public:
    // A message that went into the buffer at JACK's time atMicros.
    void Wrote(std::span<const uint8_t> message, double atMicros);

    // Marks every release that went at or after sinceMicros and still stands to go again.
    void MarkSince(double sinceMicros);
    bool AnyMarked() const { return marked_ > 0; }

    // Hands each marked release, as its message, to write (bool(std::span<const uint8_t>)) until
    // write refuses one (the buffer is full): that one and the rest stay marked. Each written one
    // counts as sent again at atMicros. Returns how many went.
    template <typename Write>
    size_t WriteMarked(double atMicros, Write write) {
        size_t written = 0;
        for (size_t slot = 0; slot < SLOTS && marked_ > 0; ++slot) {
            if (!mark_[slot]) continue;
            const std::array<uint8_t, 3> message = MessageOf(slot);
            if (!write(std::span<const uint8_t>(message))) break;
            Wrote(message, atMicros);  // unmarks it
            ++written;
        }
        return written;
    }

  private:
    static constexpr size_t KEYS = midi::CHANNEL_COUNT * midi::KEY_COUNT;
    static constexpr size_t PEDALS = KEYS;  // the sustain pedal of each channel
    static constexpr size_t SOUND_OFF = PEDALS + midi::CHANNEL_COUNT;  // All Sound Off of each
    static constexpr size_t SLOTS = SOUND_OFF + midi::CHANNEL_COUNT;
    static constexpr double STANDS_NOT = -std::numeric_limits<double>::infinity();

    static std::array<uint8_t, 3> MessageOf(size_t slot);
    void Release(size_t slot, double atMicros);
    void Undo(size_t slot);

    midi::NoteTracker tracker_;
    std::array<double, SLOTS> releasedAt_ = Unreleased();
    std::array<bool, SLOTS> mark_{};
    size_t marked_ = 0;

    static std::array<double, SLOTS> Unreleased() {
        std::array<double, SLOTS> times{};
        times.fill(STANDS_NOT);
        return times;
    }
};

// When the output sends releases again after a sign of an xrun: a cycle of its own run late or
// out of step, or an xrun the server reported. The server reports only the first cycle of a long
// stall, and what a late receiver reads when it catches up is only the last cycle written before,
// so releases go again at once and then a few times more over the following second, each time all
// of them since a while before the first sign (the report comes some cycles after the cycle it
// is about). A new sign starts the steps again.
class JackResendSchedule {
  public:
    struct Settings {
        std::array<double, 6> afterSignMicros;  // when, after the last sign
        double minimumGapMicros;                // between two sendings, however many signs
        double lookbackMicros;                  // how long before the sign releases are covered
        double lookbackPeriods;                 // and how many periods more
    };
    explicit JackResendSchedule(const Settings& settings) : settings_(settings) {}

    // A sign of an xrun, noticed in the cycle at nowMicros.
    void Sign(double nowMicros, double periodMicros);
    // In the cycle at nowMicros: the time since which releases go again now, if they do.
    std::optional<double> Due(double nowMicros);
    // Sendings are still to come.
    bool Pending() const { return pending_; }

  private:
    Settings settings_;
    bool pending_ = false;
    size_t step_ = 0;
    double lastSign_ = 0;
    double since_ = 0;
    bool sentBefore_ = false;
    double lastSent_ = 0;
};

// The longest stall the server waits for before it runs the graph on without a late client is
// its client timeout, half a second unless set: the last sending comes after that, so that it
// goes in a cycle the receiver reads.
constexpr JackResendSchedule::Settings JACK_RESEND_SCHEDULE{
    .afterSignMicros = {0, 25'000, 75'000, 200'000, 450'000, 1'000'000},
    .minimumGapMicros = 20'000,
    .lookbackMicros = 200'000,
    .lookbackPeriods = 4,
};

// Releases that found no room in the output's ring, coalesced: one note-off per key, one message
// per controller of each channel (its latest value). They go before anything else once there is
// room; until then a release that comes joins them and anything else is dropped, so none is
// overtaken by what came after it (a key struck again after its held note-off). Fixed storage;
// the device thread's alone.
class JackHeldReleases {
  public:
    // message must end sound (EndsSound).
    void Hold(std::span<const uint8_t> message);
    bool Empty() const { return held_ == 0; }

    // As JackReleases::WriteMarked: each held release to write until it refuses one; returns
    // how many went.
    template <typename Write>
    size_t WriteHeld(Write write) {
        size_t written = 0;
        for (size_t slot = 0; slot < SLOTS && held_ > 0; ++slot) {
            if (!hold_[slot]) continue;
            const std::array<uint8_t, 3> message = MessageOf(slot);
            if (!write(std::span<const uint8_t>(message))) break;
            hold_[slot] = false;
            --held_;
            ++written;
        }
        return written;
    }

  private:
    // The controllers that end sound, in the order they go: the mode messages before the pedal.
    static constexpr std::array<uint8_t, 8> CONTROLLERS = {120, 121, 123, 124, 125, 126, 127, 64};
    static constexpr size_t KEYS = midi::CHANNEL_COUNT * midi::KEY_COUNT;
    static constexpr size_t SLOTS = KEYS + midi::CHANNEL_COUNT * CONTROLLERS.size();

    std::array<uint8_t, 3> MessageOf(size_t slot) const;

    std::array<bool, SLOTS> hold_{};
    std::array<uint8_t, SLOTS> value_{};
    size_t held_ = 0;
};

}  // namespace device

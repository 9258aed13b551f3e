// Records what is played live: the listener of LiveNotes keeps every message it hears with its
// time. While a song plays when the first message comes, the whole take is timed in song time
// (where the song stands as each message is played, so it lines up with the song across Stop,
// Continue and jumps; while the song stands still, time goes on from where it stands by the
// steady clock); otherwise by the steady clock from the first message.
//
// Heard runs on whichever thread plays, under LiveNotes' lock, so it only reads the clocks and
// appends under a short lock of its own; the rest is for the main thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <vector>

#include "live/live_notes.h"
#include "midi/midi_bytes.h"

namespace live {

// Where a take's times come from. Every function must be quick and safe on any thread that
// plays.
struct RecordingClock {
    std::function<double()> steadySeconds;
    std::function<bool()> songPlaying;    // null: never a song
    std::function<int64_t()> songMicros;  // where the song stands
};

struct RecordedMessage {
    int64_t micros;  // from the take's start: song time, or the steady clock's from the first
    uint8_t bytes[3];
    uint8_t length;
};

struct Take {
    bool linedUpWithSong = false;
    std::vector<RecordedMessage> messages;
};

class LiveRecorder final : public LiveListener {
  public:
    explicit LiveRecorder(RecordingClock clock);

    // A new take; the one before is gone.
    void Start();
    // Ends the take: notes and sustain pedals still held are let go at this moment, so the take
    // leaves nothing sounding.
    void Stop();
    bool Recording() const;

    // The take so far (also while recording).
    Take Copy() const;
    bool HasTake() const;
    // The take holds messages that were never saved.
    bool Unsaved() const;
    // Everything the take holds now has been saved.
    void MarkSaved();
    // Forgets the take; recording, if it goes on, goes on into a new one.
    void Discard();

    void Heard(std::span<const uint8_t> message, LiveSource source) override;

  private:
    int64_t NowMicros();  // mutex_ held
    void Append(int64_t micros, const uint8_t* bytes, int length);
    void ResetTake();

    RecordingClock clock_;
    mutable std::mutex mutex_;
    bool recording_ = false;
    bool timed_ = false;  // the take's kind of time is chosen (at its first message)
    Take take_;
    size_t saved_ = 0;  // messages of the take saved
    double steadyStart_ = 0.0;
    // While the song stands still: where it stands and when it was first seen there.
    bool standing_ = false;
    int64_t standingMicros_ = 0;
    double standingSince_ = 0.0;
    // Held notes and pedals, for Stop to let go of.
    std::array<std::array<uint8_t, midi::KEY_COUNT>, midi::CHANNEL_COUNT> notes_{};
    std::array<bool, midi::CHANNEL_COUNT> pedals_{};
};

}  // namespace live

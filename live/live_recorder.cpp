/*
 * Stores each message heard with a time in microseconds, and tracks held notes and pedals so that
 * Stop can end them. The first message of a take fixes its time scale, and NowMicros then times
 * every message by it. Start and Discard both reset the take, but only Start turns recording on.
 */
#include "live/live_recorder.h"

#include <cmath>
#include <utility>

namespace live {
namespace {

int64_t Micros(double seconds) {
    return static_cast<int64_t>(std::llround(seconds * 1e6));
}

}  // namespace

LiveRecorder::LiveRecorder(RecordingClock clock) : clock_(std::move(clock)) {}

void LiveRecorder::Start() {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetTake();
    recording_ = true;
}

void LiveRecorder::Stop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_) return;
    recording_ = false;
    // Nothing was heard, so nothing is held and no time scale exists to stamp a release with.
    if (!timed_) return;
    const int64_t now = NowMicros();
    for (size_t channel = 0; channel < notes_.size(); ++channel) {
        const int number = static_cast<int>(channel);
        for (size_t key = 0; key < notes_[channel].size(); ++key) {
            if (notes_[channel][key] == 0) continue;
            const uint8_t off[] = {midi::StatusOf(midi::KIND_NOTE_OFF, number),
                                   static_cast<uint8_t>(key), 0};
            Append(now, off, 3);
        }
        if (pedals_[channel]) {
            const uint8_t up[] = {midi::StatusOf(midi::KIND_CONTROLLER, number), midi::CC_SUSTAIN,
                                  0};
            Append(now, up, 3);
        }
    }
    notes_ = {};
    pedals_ = {};
}

bool LiveRecorder::Recording() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recording_;
}

Take LiveRecorder::Copy() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return take_;
}

bool LiveRecorder::HasTake() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !take_.messages.empty();
}

bool LiveRecorder::Unsaved() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // A count is enough, because a take only grows until ResetTake sets both back to zero.
    return take_.messages.size() > saved_;
}

void LiveRecorder::MarkSaved() {
    std::lock_guard<std::mutex> lock(mutex_);
    saved_ = take_.messages.size();
}

void LiveRecorder::Discard() {
    std::lock_guard<std::mutex> lock(mutex_);
    ResetTake();
}

void LiveRecorder::Heard(std::span<const uint8_t> message, LiveSource) {
    // RecordedMessage has room for three bytes, and Append relies on this check.
    if (message.empty() || message.size() > 3) return;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!recording_) return;
    // Chosen once per take, as song time and steady time in one take could not be compared.
    if (!timed_) {
        timed_ = true;
        take_.linedUpWithSong = clock_.songPlaying && clock_.songPlaying();
        steadyStart_ = clock_.steadySeconds();
    }
    Append(NowMicros(), message.data(), static_cast<int>(message.size()));

    const uint8_t kind = midi::KindOf(message[0]);
    const size_t channel = static_cast<size_t>(midi::ChannelOf(message[0]));
    if ((kind == midi::KIND_NOTE_ON || kind == midi::KIND_NOTE_OFF) && message.size() == 3) {
        uint8_t& holds = notes_[channel][message[1] & 0x7Fu];
        if (kind == midi::KIND_NOTE_ON && message[2] != 0) {
            if (holds < UINT8_MAX) ++holds;
        } else if (holds > 0) {
            --holds;
        }
    } else if (kind == midi::KIND_CONTROLLER && message.size() == 3 &&
               message[1] == midi::CC_SUSTAIN) {
        pedals_[channel] = message[2] >= 64;
    }
}

// Song times may go backwards after a jump, so messages stand in the order played, not always by
// time.
int64_t LiveRecorder::NowMicros() {
    const double steady = clock_.steadySeconds();
    if (!take_.linedUpWithSong) return Micros(steady - steadyStart_);
    if (clock_.songPlaying()) {
        // The next standstill then counts afresh, even at the same position.
        standing_ = false;
        return clock_.songMicros();
    }
    const int64_t position = clock_.songMicros();
    // A song first seen standing at 2000000 when the steady clock reads 10.0 gives 2500000 at
    // 10.5. A jump while it stands restarts the count from the new position.
    if (!standing_ || position != standingMicros_) {
        standing_ = true;
        standingMicros_ = position;
        standingSince_ = steady;
    }
    return position + Micros(steady - standingSince_);
}

void LiveRecorder::Append(int64_t micros, const uint8_t* bytes, int length) {
    // Bytes beyond the length stay zero, as for a two-byte program change.
    RecordedMessage recorded{micros, {bytes[0], 0, 0}, static_cast<uint8_t>(length)};
    for (int i = 1; i < length; ++i) recorded.bytes[i] = bytes[i];
    take_.messages.push_back(recorded);
}

// Called with mutex_ held. Clearing timed_ makes the next message choose the time scale again.
void LiveRecorder::ResetTake() {
    timed_ = false;
    take_ = Take{};
    saved_ = 0;
    standing_ = false;
    notes_ = {};
    pedals_ = {};
}

}  // namespace live

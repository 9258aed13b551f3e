/*
 * Works out the frame at which a message goes into a JACK cycle, and tracks the releases that must
 * go again or wait for room. JackResendSchedule turns signs of an xrun into a time, from which
 * MarkSince marks releases; WriteMarked passes what it sends back through Wrote, which clears the
 * marks. JackHeldReleases shares no state with these. Both release tables are flat arrays, so the
 * slot arithmetic in Wrote and Hold must match their class's MessageOf.
 */
#include "outputs/jack_schedule.h"

#include <algorithm>
#include <cmath>

#include "midi/midi_bytes.h"

namespace device {

// JACK maps frame f of the cycle to currentMicros + (f - frame) * (nextMicros - currentMicros)
// / frames, rounded to a microsecond; this is that line solved for the offset.
JackPlacement PlaceInCycle(double atMicros, const JackCycle& cycle, uint32_t notBefore) {
    const double span = cycle.nextMicros - cycle.currentMicros;
    if (cycle.frames == 0 || span <= 0) return {JackPlacement::Where::ThisCycle, notBefore, false};
    // With 256 frames from 1,000,000 to 1,005,333 microseconds, a time of 1,002,000 gives 2000 *
    // 256 / 5333, which rounds to frame 96.
    const double position = (atMicros - cycle.currentMicros) * cycle.frames / span;
    // A time more than a few cycles ahead is no time this output gave (its times are at most one
    // period after their hand-over): it goes now rather than holding up every message behind it.
    if (position >= 4.0 * cycle.frames) return {JackPlacement::Where::ThisCycle, notBefore, true};
    const double rounded = std::round(position);
    // Compared after rounding: position 255.6 of 256 becomes 256, which is already frame 0 of the
    // next cycle.
    if (rounded >= cycle.frames) return {JackPlacement::Where::LaterCycle, 0, false};
    const auto offset = static_cast<uint32_t>(std::max(rounded, 0.0));
    // Its time passed before this cycle, or the device sent it after one of a later time.
    const bool late = rounded < 0 || offset < notBefore;
    return {JackPlacement::Where::ThisCycle, std::max(offset, notBefore), late};
}

bool EndsSound(std::span<const uint8_t> message) {
    // The length test also keeps the reads of message[1] and message[2] in bounds, here and in
    // Hold, which has no test of its own.
    if (message.size() < 3 || !midi::IsChannelStatus(message[0])) return false;
    const uint8_t kind = midi::KindOf(message[0]);
    if (kind == midi::KIND_NOTE_OFF) return true;
    if (kind == midi::KIND_NOTE_ON) return message[2] == 0;
    if (kind != midi::KIND_CONTROLLER) return false;
    const uint8_t controller = message[1];
    if (controller == midi::CC_SUSTAIN) return message[2] < 64;
    return controller == midi::CC_ALL_SOUND_OFF || controller == midi::CC_RESET_ALL_CONTROLLERS ||
           controller >= midi::CC_ALL_NOTES_OFF;
}

void JackReleases::Wrote(std::span<const uint8_t> message, double atMicros) {
    if (message.size() < 3 || !midi::IsChannelStatus(message[0])) return;
    const uint8_t kind = midi::KindOf(message[0]);
    const int channel = midi::ChannelOf(message[0]);
    const auto keySlot = [channel](int key) {
        return static_cast<size_t>(channel * midi::KEY_COUNT + (key & 0x7F));
    };
    const size_t pedal = PEDALS + static_cast<size_t>(channel);
    const size_t soundOff = SOUND_OFF + static_cast<size_t>(channel);
    if (kind == midi::KIND_NOTE_ON && message[2] > 0) {
        tracker_.Apply(message);
        Undo(keySlot(message[1]));
        Undo(soundOff);  // sending it again would cut this note
    } else if (kind == midi::KIND_NOTE_OFF || kind == midi::KIND_NOTE_ON) {
        tracker_.Apply(message);
        if (tracker_.DownCount(channel, message[1]) == 0) Release(keySlot(message[1]), atMicros);
    } else if (kind == midi::KIND_CONTROLLER) {
        const uint8_t controller = message[1];
        if (controller == midi::CC_ALL_SOUND_OFF || controller >= midi::CC_ALL_NOTES_OFF) {
            // The counts are read before the tracker takes the message, while they still show
            // which keys it releases.
            for (int key = 0; key < midi::KEY_COUNT; ++key) {
                if (tracker_.DownCount(channel, key) > 0) Release(keySlot(key), atMicros);
            }
            if (controller == midi::CC_ALL_SOUND_OFF) Release(soundOff, atMicros);
        }
        tracker_.Apply(message);
        if (controller == midi::CC_SUSTAIN || controller == midi::CC_RESET_ALL_CONTROLLERS) {
            if (tracker_.PedalDown(channel)) {
                Undo(pedal);
            } else {
                Release(pedal, atMicros);
            }
        }
    }
}

void JackReleases::MarkSince(double sinceMicros) {
    for (size_t slot = 0; slot < SLOTS; ++slot) {
        // A slot already marked is skipped so that marked_ counts it once. Slots at STANDS_NOT lie
        // before any finite time and get no mark.
        if (mark_[slot] || releasedAt_[slot] < sinceMicros) continue;
        mark_[slot] = true;
        ++marked_;
    }
}

std::array<uint8_t, 3> JackReleases::MessageOf(size_t slot) {
    if (slot < KEYS) {
        return {midi::StatusOf(midi::KIND_NOTE_OFF, static_cast<int>(slot / midi::KEY_COUNT)),
                static_cast<uint8_t>(slot % midi::KEY_COUNT), 0};
    }
    const bool pedal = slot < SOUND_OFF;
    const int channel = static_cast<int>(slot - (pedal ? PEDALS : SOUND_OFF));
    return {midi::StatusOf(midi::KIND_CONTROLLER, channel),
            pedal ? midi::CC_SUSTAIN : midi::CC_ALL_SOUND_OFF, 0};
}

// A release just sent again gets a new time here, so it stays within reach of the schedule's next
// step, which marks it once more.
void JackReleases::Release(size_t slot, double atMicros) {
    releasedAt_[slot] = atMicros;
    if (mark_[slot]) {  // it goes now
        mark_[slot] = false;
        --marked_;
    }
}

void JackReleases::Undo(size_t slot) {
    // Besides hiding the slot from MarkSince, this drops a mark still waiting, so an old note-off
    // cannot cut a key struck again.
    Release(slot, STANDS_NOT);
}

void JackResendSchedule::Sign(double nowMicros, double periodMicros) {
    // With a period of 5,333 microseconds and JACK_RESEND_SCHEDULE, this reaches back 200,000 + 4
    // * 5,333 = 221,332 microseconds.
    const double since =
        nowMicros - settings_.lookbackMicros - settings_.lookbackPeriods * periodMicros;
    // While sendings are pending the earlier time is kept, so a new sign cannot narrow what they
    // cover.
    since_ = pending_ ? std::min(since_, since) : since;
    pending_ = true;
    step_ = 0;
    lastSign_ = nowMicros;
}

std::optional<double> JackResendSchedule::Due(double nowMicros) {
    // The last step clears pending_, tested first here, so step_ never indexes past the array.
    if (!pending_ || nowMicros < lastSign_ + settings_.afterSignMicros[step_]) return std::nullopt;
    // Too soon after the last sending, the step is put off, not skipped: step_ stays and a later
    // cycle tries again.
    if (sentBefore_ && nowMicros < lastSent_ + settings_.minimumGapMicros) return std::nullopt;
    sentBefore_ = true;
    lastSent_ = nowMicros;
    if (++step_ == settings_.afterSignMicros.size()) pending_ = false;
    return since_;
}

void JackHeldReleases::Hold(std::span<const uint8_t> message) {
    const int channel = midi::ChannelOf(message[0]);
    size_t slot = 0;
    if (midi::KindOf(message[0]) == midi::KIND_CONTROLLER) {
        const auto* found = std::find(CONTROLLERS.begin(), CONTROLLERS.end(), message[1]);
        if (found == CONTROLLERS.end()) return;
        slot = KEYS + static_cast<size_t>(channel) * CONTROLLERS.size() +
               static_cast<size_t>(found - CONTROLLERS.begin());
    } else {
        slot = static_cast<size_t>(channel * midi::KEY_COUNT + (message[1] & 0x7F));
    }
    // A note-on at velocity 0 shares its key's slot and leaves as a note-off with value 0.
    value_[slot] = message[2];
    if (!hold_[slot]) ++held_;
    hold_[slot] = true;
}

std::array<uint8_t, 3> JackHeldReleases::MessageOf(size_t slot) const {
    if (slot < KEYS) {
        return {midi::StatusOf(midi::KIND_NOTE_OFF, static_cast<int>(slot / midi::KEY_COUNT)),
                static_cast<uint8_t>(slot % midi::KEY_COUNT), value_[slot]};
    }
    // Undoes Hold's index: KEYS + 23 gives entry 23 % 8 = 7, controller 64, on channel 23 / 8 = 2.
    const size_t controller = (slot - KEYS) % CONTROLLERS.size();
    const auto channel = static_cast<int>((slot - KEYS) / CONTROLLERS.size());
    return {midi::StatusOf(midi::KIND_CONTROLLER, channel), CONTROLLERS[controller], value_[slot]};
}

}  // namespace device

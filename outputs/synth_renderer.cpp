/*
 * Carries messages from the device's thread to the audio thread and turns their times into sample
 * positions. Send stamps each message and pushes it into one of two rings. Each Render call
 * updates the clock mapping, empties the live ring, renders the song up to each message's frame,
 * and last handles the ending. Finish only sets flags, which the audio thread acts on after a
 * block. renderedFrames_ stays at the current block's first frame until the block has succeeded,
 * and all frame arithmetic relies on that.
 */
#include "outputs/synth_renderer.h"

#include <algorithm>

#include "midi/midi_bytes.h"
#include "outputs/fluid_synth.h"

namespace device {
namespace {

constexpr size_t RING_BYTES = 1 << 20;

// Covers controllers only: a sustain value below 64 is pedal up. Note-offs are judged in TakeLive,
// because whether they wait depends on pendingStarts_.
bool IsSilencing(const OutgoingMessage& message) {
    if (message.bytes.size() < 3 || (message.bytes[0] & 0xF0) != midi::KIND_CONTROLLER)
        return false;
    const uint8_t controller = message.bytes[1];
    return controller == midi::CC_ALL_NOTES_OFF || controller == midi::CC_ALL_SOUND_OFF ||
           (controller == midi::CC_SUSTAIN && message.bytes[2] < 64);
}

// Velocity 0 does not count, since a MIDI note-on with it ends the note; IsNoteOff takes that
// case.
bool IsStart(std::span<const uint8_t> bytes) {
    return bytes.size() >= 3 && (bytes[0] & 0xF0) == midi::KIND_NOTE_ON && bytes[2] > 0;
}

bool IsNoteOff(std::span<const uint8_t> bytes) {
    return bytes.size() >= 3 && ((bytes[0] & 0xF0) == midi::KIND_NOTE_OFF ||
                                 ((bytes[0] & 0xF0) == midi::KIND_NOTE_ON && bytes[2] == 0));
}

bool IsPedalDown(std::span<const uint8_t> bytes) {
    return bytes.size() >= 3 && (bytes[0] & 0xF0) == midi::KIND_CONTROLLER &&
           bytes[1] == midi::CC_SUSTAIN && bytes[2] >= 64;
}

// Index into pendingStarts_: with 128 keys, channel 2 and key 60 give 2 * 128 + 60 = 316. The
// masks keep it inside the array; the caller must have checked that two bytes exist.
size_t KeyOf(std::span<const uint8_t> bytes) {
    return static_cast<size_t>((bytes[0] & 0x0F) * midi::KEY_COUNT + (bytes[1] & 0x7F));
}

// A held-back release that a live message undoes: the same key struck again, the same
// channel's pedal pressed.
bool Undoes(std::span<const uint8_t> live, const uint8_t* held) {
    if ((live[0] & 0x0F) != (held[0] & 0x0F)) return false;
    const std::span<const uint8_t> release(held, 3);
    if (IsStart(live)) return IsNoteOff(release) && (live[1] & 0x7F) == held[1];
    return IsPedalDown(live) && (held[0] & 0xF0) == midi::KIND_CONTROLLER &&
           held[1] == midi::CC_SUSTAIN;
}

}  // namespace

SynthRenderer::SynthRenderer(FluidSynthInstance& synth, HeardClock::Reports reports)
    : instance_(synth),
      songRing_(RING_BYTES),
      liveRing_(RING_BYTES),
      audioClock_(std::make_shared<AudioClock>()),
      heard_(synth.SampleRate(), reports) {}

void SynthRenderer::Send(const OutgoingMessage& message) {
    // Both rings carry times on the device's clock, which runs on the audio's time: the device
    // hands the message over during this call, so its clock's time now is the sent time's.
    const double epoch = audioClock_->Now() - message.sentSeconds;
    epoch_.store(epoch, std::memory_order_release);
    // Stored after epoch_, so that Finish, which reads this flag first, finds a real epoch once it
    // sees true.
    anyMessage_.store(true, std::memory_order_release);
    OutgoingMessage timed = message;
    // If the audio clock reads 100.0 at sent time 2.5, the epoch is 97.5 and a message for 2.4 is
    // stamped 99.9.
    timed.seconds = message.seconds + epoch;
    // Counted before the push that publishes it, so the audio thread sees the count with it.
    const bool songStart = !message.immediate && IsStart(message.bytes);
    if (songStart) pendingStarts_[KeyOf(message.bytes)].fetch_add(1, std::memory_order_relaxed);
    MessageRing& ring = message.immediate ? liveRing_ : songRing_;
    if (!ring.TryPush(timed)) {
        // A dropped note-on will never be played and counted out, so its count is taken back here;
        // otherwise later live note-offs of the key would be held back.
        if (songStart) pendingStarts_[KeyOf(message.bytes)].fetch_sub(1, std::memory_order_relaxed);
        dropped_.fetch_add(1, std::memory_order_relaxed);
    }
}

void SynthRenderer::Finish(double seconds, bool fadeNow) {
    // With no message sent there is no epoch to convert by; 0 tells FinishBlock that there is no
    // end time to wait for.
    const double at = anyMessage_.load(std::memory_order_acquire)
                          ? seconds + epoch_.load(std::memory_order_acquire)
                          : 0.0;
    finishAt_.store(at, std::memory_order_release);
    fadeNow_.store(fadeNow, std::memory_order_release);
    // Set last, so that the audio thread, on seeing it, also sees the end time and the fade
    // choice. A second call may turn a ring-out into a fade.
    finishing_.store(true, std::memory_order_release);
}

void SynthRenderer::TakeLive() {
    OutgoingMessage message;
    while (liveRing_.Peek(&message)) {
        const bool afterStart =
            IsNoteOff(message.bytes) &&
            pendingStarts_[KeyOf(message.bytes)].load(std::memory_order_relaxed) > 0;
        if (IsStart(message.bytes) || IsPedalDown(message.bytes)) {
            for (int i = 0; i < silenceCount_; ++i) {
                Silence& silence = silences_[(silenceFirst_ + i) % MAX_SILENCES];
                // The slot is blanked rather than removed, which keeps the circular queue in
                // order; 0 is free as a mark because a held message starts with a status byte.
                if (silence.bytes[0] != 0 && Undoes(message.bytes, silence.bytes))
                    silence.bytes[0] = 0;  // cancelled: its turn comes and sends nothing
            }
        }
        if ((afterStart || IsSilencing(message)) && silenceCount_ < MAX_SILENCES) {
            Silence& silence = silences_[(silenceFirst_ + silenceCount_++) % MAX_SILENCES];
            silence.seconds = message.seconds;
            std::copy(message.bytes.begin(), message.bytes.end(), silence.bytes);
        } else {
            instance_.Send(message.bytes);
        }
        liveRing_.Pop();
    }
}

// The song's messages and the silences held back, by their frames; at one frame the song's go
// first, as the device played them before.
bool SynthRenderer::RenderSong(int frames, BlockWriter& writer) {
    int done = 0;
    OutgoingMessage message;
    for (;;) {
        const bool song = songRing_.Peek(&message);
        if (!song && silenceCount_ == 0) break;
        const Silence* silence = silenceCount_ > 0 ? &silences_[silenceFirst_] : nullptr;
        const bool songFirst = song && (silence == nullptr || message.seconds <= silence->seconds);
        const double seconds = songFirst ? message.seconds : silence->seconds;
        // Position within this block: with 48000 frames rendered, a message for frame 48100 lands
        // at 100. One already late, say for 47990, gives -10 and is raised to done, so frames
        // already written are never revisited.
        const int64_t at = std::max<int64_t>(heard_.FrameOfSong(seconds) - renderedFrames_, done);
        if (at >= frames) break;  // a later block's
        // The sound up to the message is rendered before it is sent, so that it takes effect
        // exactly at its frame.
        if (!writer.Write(done, static_cast<int>(at))) return false;
        done = static_cast<int>(at);
        if (songFirst) {
            instance_.Send(message.bytes);
            if (IsStart(message.bytes))
                pendingStarts_[KeyOf(message.bytes)].fetch_sub(1, std::memory_order_relaxed);
            songRing_.Pop();
        } else {
            if (silence->bytes[0] != 0) instance_.Send(std::span<const uint8_t>(silence->bytes, 3));
            silenceFirst_ = (silenceFirst_ + 1) % MAX_SILENCES;
            --silenceCount_;
        }
    }
    return writer.Write(done, frames);
}

bool SynthRenderer::Render(double now, double heardAt, int frames, BlockWriter& writer) {
    // Comes before any frame lookup, so that this block's messages are placed by the newest
    // mapping.
    heard_.Observe(now, heardAt, renderedFrames_, frames);
    audioClock_->Publish(heard_.Timeline());
    // Relaxed is enough because only this thread sets the flag. From here on the rings are no
    // longer read, and a zero gain silences each block.
    if (finished_.load(std::memory_order_relaxed)) {
        if (!writer.Write(0, frames)) return false;
        writer.Fade(0, frames, 0.0F, 0.0F);
        renderedFrames_ += frames;
        return true;
    }
    TakeLive();
    if (!RenderSong(frames, writer)) return false;
    FinishBlock(frames, writer);
    renderedFrames_ += frames;
    return true;
}

// Once finishing: the song's messages have gone in when their frames have been rendered; then
// the sound rings out until it has been quiet a while, or fades at once.
void SynthRenderer::FinishBlock(int frames, BlockWriter& writer) {
    const float peak = writer.TakePeak();
    if (!finishing_.load(std::memory_order_acquire)) return;
    const double rate = instance_.SampleRate();
    const int64_t end = renderedFrames_ + frames;
    // The fade does not wait for the song; messages still queued when it ends are not played.
    if (fadeNow_.load(std::memory_order_acquire)) {
        const auto fadeLength = static_cast<int64_t>(FADE_SECONDS * rate);
        if (fadeFrames_ < 0) fadeFrames_ = 0;
        // At 48000 Hz the fade is 960 frames. With blocks of 512, the first goes from gain 1 to
        // about 0.47, the second fades its first 448 frames to 0 and silences the other 64.
        const int64_t left = std::max<int64_t>(0, fadeLength - fadeFrames_);
        const int fading = static_cast<int>(std::min<int64_t>(left, frames));
        const auto gainAt = [&](int64_t done) {
            return 1.0F - static_cast<float>(done) / static_cast<float>(fadeLength);
        };
        writer.Fade(0, fading, gainAt(fadeFrames_), gainAt(fadeFrames_ + fading));
        writer.Fade(fading, frames, 0.0F, 0.0F);
        fadeFrames_ += fading;
        if (fadeFrames_ >= fadeLength) {
            heardEnd_.store(heard_.SteadyTimeOf(renderedFrames_ + fading),
                            std::memory_order_release);
            // Set after heardEnd_, so that whoever sees Finished can read the end time.
            finished_.store(true, std::memory_order_release);
        }
        return;
    }
    const double finishAt = finishAt_.load(std::memory_order_acquire);
    const bool songDone = songRing_.Empty() && silenceCount_ == 0 &&
                          (finishAt == 0 || end >= heard_.FrameOfSong(finishAt));
    if (!songDone) return;
    // The tail is counted only once the song is done, so a quiet passage within it cannot end the
    // output.
    tailFrames_ += frames;
    if (peak > QUIET_LEVEL) {
        quietFrames_ = 0;
        lastLoudFrame_ = end;
    } else {
        quietFrames_ += frames;
    }
    // Quiet must be unbroken: 4800 frames at 48000 Hz, so ten blocks of 512. The tail limit ends a
    // sound that never dies away.
    if (quietFrames_ >= static_cast<int64_t>(QUIET_SECONDS * rate) ||
        tailFrames_ >= static_cast<int64_t>(MAX_TAIL_SECONDS * rate)) {
        // This block's end if it was still loud when the limit struck, otherwise its start.
        heardEnd_.store(heard_.SteadyTimeOf(std::max(lastLoudFrame_, renderedFrames_)),
                        std::memory_order_release);
        finished_.store(true, std::memory_order_release);
    }
}

}  // namespace device

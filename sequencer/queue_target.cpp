#include "sequencer/queue_target.h"

#include "midi/midi_bytes.h"

namespace sequencer {

void EventQueueTarget::Note(uint32_t timing, int channel, int note, int velocity, int on) {
    // A note-off is recorded as a note-on with velocity 0, MIDI's other form of it: on 0 with
    // velocity 64 records 0, while the queue still gets 64.
    Follow(channel, midi::KIND_NOTE_ON, note, on ? velocity : 0);
    mpu::QueueNote(queue_, timing, channel, note, velocity, on, tag_);
}

void EventQueueTarget::ProgramChange(uint32_t timing, int channel, int program) {
    mpu::QueueProgramChange(queue_, timing, channel, program, tag_);
}

void EventQueueTarget::ChannelMessage(uint32_t timing, int channel, int status, int data1,
                                      int data2) {
    Follow(channel, status, data1, data2);
    mpu::QueueChannelMessage(queue_, timing, channel, status, data1, data2, tag_);
}

// Not followed: messages with one data byte, program change and channel pressure, neither strike
// notes nor move the pedal.
void EventQueueTarget::ChannelMessageShort(uint32_t timing, int channel, int status, int data1) {
    mpu::QueueChannelMessageShort(queue_, timing, channel, status, data1, tag_);
}

// Commands go untagged: the device takes them as they arrive, ahead of the song time of their
// event, so they must not count as its having sounded (Continue sends them again if need be).
void EventQueueTarget::Command(int command) {
    mpu::QueueCommand(queue_, command);
}

void EventQueueTarget::CommandData(int command, int data) {
    mpu::QueueCommandData(queue_, command, data);
}

void EventQueueTarget::SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) {
    mpu::QueueSystemExclusive(queue_, timing, message, length, tag_);
}

void EventQueueTarget::Wait(uint32_t timing) {
    mpu::QueueWait(queue_, timing);
}

void EventQueueTarget::DrainAndWait() {
    mpu::DrainAndWaitSounded(queue_);
}

void EventQueueTarget::StopSong() {
    mpu::StopSong(queue_);
}
void EventQueueTarget::AcceptSongEntries() {
    mpu::AcceptSongEntries(queue_);
}
void EventQueueTarget::WaitStopSettled() {
    mpu::WaitStopSettled(queue_);
}
mpu::SoundedPosition EventQueueTarget::Sounded() const {
    return mpu::Sounded(queue_);
}
void EventQueueTarget::ResetSounded() {
    mpu::ResetSounded(queue_);
    ForgetSounding();
    tag_ = {};
}
double EventQueueTarget::Now() const {
    return mpu::QueueClockNow(queue_);
}

void EventQueueTarget::Follow(int channel, int kind, int data1, int data2) {
    // Masked to MIDI's seven data bits, so 200 is recorded as 72; the queue gets the caller's
    // value unmasked.
    sounding_.Apply(midi::StatusOf(static_cast<uint8_t>(kind), channel),
                    static_cast<uint8_t>(data1 & 0x7F), static_cast<uint8_t>(data2 & 0x7F));
}

void EventQueueTarget::ReleaseSounding() {
    // Owed by the song's last events: tagged as the last of them, so the position stays put.
    sounding_.ForEachRelease([this](uint8_t status, uint8_t data1, uint8_t data2) {
        // A note's release goes as the song's own do, a note-on of velocity 0.
        const bool note = midi::KindOf(status) == midi::KIND_NOTE_OFF;
        mpu::QueueSongRelease(queue_, midi::ChannelOf(status),
                              note ? midi::KIND_NOTE_ON : midi::KindOf(status), data1,
                              note ? 0 : data2, tag_);
    });
    ForgetSounding();
}

void EventQueueTarget::ForgetSounding() {
    sounding_.Clear();
}

}  // namespace sequencer

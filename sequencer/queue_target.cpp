#include "sequencer/queue_target.h"

#include "sequencer/midi_constants.h"

namespace sequencer {

void EventQueueTarget::Note(uint32_t timing, int channel, int note, int velocity, int on) {
    Follow(channel, KIND_NOTE_ON, note, on ? velocity : 0);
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

void EventQueueTarget::ChannelMessageShort(uint32_t timing, int channel, int status, int data1) {
    mpu::QueueChannelMessageShort(queue_, timing, channel, status, data1, tag_);
}

void EventQueueTarget::Command(int command) { mpu::QueueCommand(queue_, command, tag_); }

void EventQueueTarget::CommandData(int command, int data) {
    mpu::QueueCommandData(queue_, command, data, tag_);
}

void EventQueueTarget::SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) {
    mpu::QueueSystemExclusive(queue_, timing, message, length, tag_);
}

void EventQueueTarget::DrainAndWait() { mpu::DrainAndWait(queue_); }
void EventQueueTarget::FlushQueue() { mpu::FlushQueue(queue_); }
void EventQueueTarget::SustainOff() { mpu::QueueSustainOff(queue_); }
void EventQueueTarget::AllNotesOff() {
    mpu::QueueAllNotesOff(queue_);
    ForgetSounding();
}

void EventQueueTarget::StopSong() { mpu::StopSong(queue_); }
void EventQueueTarget::AcceptSongEntries() { mpu::AcceptSongEntries(queue_); }
void EventQueueTarget::WaitStopSettled() { mpu::WaitStopSettled(queue_); }
mpu::SoundedPosition EventQueueTarget::Sounded() const { return mpu::Sounded(queue_); }
void EventQueueTarget::ResetSounded() {
    mpu::ResetSounded(queue_);
    ForgetSounding();
    tag_ = {};
}
double EventQueueTarget::Now() const { return mpu::QueueClockNow(queue_); }

void EventQueueTarget::Follow(int channel, int kind, int data1, int data2) {
    const size_t index = static_cast<size_t>(channel & 0x0F);
    std::array<uint16_t, 128>& notes = notesDown_[index];
    const size_t key = static_cast<size_t>(data1 & 0x7F);
    switch (kind & 0xF0) {
        case KIND_NOTE_ON:
            if ((data2 & 0x7F) != 0) {
                if (notes[key] < UINT16_MAX) ++notes[key];
            } else if (notes[key] > 0) {
                --notes[key];
            }
            break;
        case KIND_CONTROLLER:
            if (data1 == CONTROLLER_SUSTAIN) pedalDown_[index] = data2 >= 64;
            if (data1 == CONTROLLER_RESET_ALL || data1 == CONTROLLER_ALL_SOUND_OFF)
                pedalDown_[index] = false;
            if (data1 == CONTROLLER_ALL_SOUND_OFF || data1 >= CONTROLLER_ALL_NOTES_OFF) notes.fill(0);
            break;
        default: break;
    }
}

void EventQueueTarget::ReleaseSounding() {
    // Owed by the song's last events: tagged as the last of them, so the position stays put.
    for (int channel = 0; channel < 16; ++channel) {
        if (pedalDown_[static_cast<size_t>(channel)])
            mpu::QueueChannelMessage(queue_, 0, channel, KIND_CONTROLLER, CONTROLLER_SUSTAIN, 0,
                                     tag_);
    }
    for (int channel = 0; channel < 16; ++channel) {
        const std::array<uint16_t, 128>& notes = notesDown_[static_cast<size_t>(channel)];
        for (int key = 0; key < 128; ++key) {
            for (uint16_t count = notes[static_cast<size_t>(key)]; count > 0; --count)
                mpu::QueueNote(queue_, 0, channel, key, 0, 0, tag_);
        }
    }
    ForgetSounding();
}

void EventQueueTarget::ForgetSounding() {
    for (std::array<uint16_t, 128>& notes : notesDown_) notes.fill(0);
    pedalDown_.fill(false);
}

}  // namespace sequencer

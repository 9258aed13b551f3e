#include "sequencer/queue_target.h"

namespace sequencer {

void EventQueueTarget::Note(uint32_t timing, int channel, int note, int velocity, int on) {
    mpu::QueueNote(queue_, timing, channel, note, velocity, on);
}

void EventQueueTarget::ProgramChange(uint32_t timing, int channel, int program) {
    mpu::QueueProgramChange(queue_, timing, channel, program);
}

void EventQueueTarget::ChannelMessage(uint32_t timing, int channel, int status, int data1,
                                      int data2) {
    mpu::QueueChannelMessage(queue_, timing, channel, status, data1, data2);
}

void EventQueueTarget::ChannelMessageShort(uint32_t timing, int channel, int status, int data1) {
    mpu::QueueChannelMessageShort(queue_, timing, channel, status, data1);
}

void EventQueueTarget::Command(int command) { mpu::QueueCommand(queue_, command); }

void EventQueueTarget::CommandData(int command, int data) {
    mpu::QueueCommandData(queue_, command, data);
}

void EventQueueTarget::SystemExclusive(uint32_t timing, const uint8_t* message, size_t length) {
    mpu::QueueSystemExclusive(queue_, timing, message, length);
}

void EventQueueTarget::DrainAndWait() { mpu::DrainAndWait(queue_); }
void EventQueueTarget::FlushQueue() { mpu::FlushQueue(queue_); }
void EventQueueTarget::SustainOff() { mpu::QueueSustainOff(queue_); }
void EventQueueTarget::AllNotesOff() { mpu::QueueAllNotesOff(queue_); }
void EventQueueTarget::CutLongWaits(bool cut) {
    mpu::SkipPendingWaits(queue_, cut);
}

}  // namespace sequencer

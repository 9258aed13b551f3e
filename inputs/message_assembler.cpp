/*
 * Turns a stream of bytes into whole messages, keeping the unfinished one in message_ between
 * calls, so a message may be spread over several Feeds. Status bytes choose the state, and Data
 * then takes each data byte as system exclusive, system common data to skip, or part of a channel
 * message. The sink gets a view of message_, which is cleared straight after, so it must copy what
 * it wants to keep.
 */
#include "inputs/message_assembler.h"

#include "midi/midi_bytes.h"

namespace inputs {

void MessageAssembler::Feed(std::span<const uint8_t> bytes, const MessageSink& sink) {
    for (const uint8_t byte : bytes) {
        if (byte >= midi::STATUS_FIRST_REAL_TIME) continue;
        if (inSystemExclusive_ && byte == midi::STATUS_SYSTEM_EXCLUSIVE_END) {
            inSystemExclusive_ = false;
            if (!systemExclusiveTooLong_) {
                message_.push_back(byte);
                sink(message_);
            }
            message_.clear();
            continue;
        }
        if (midi::IsStatus(byte)) {
            Status(byte);
        } else {
            Data(byte, sink);
        }
    }
}

// Any status but the end ends a system-exclusive message unfinished: it is dropped.
void MessageAssembler::Status(uint8_t status) {
    inSystemExclusive_ = false;
    message_.clear();
    systemDataToSkip_ = 0;
    if (midi::IsChannelStatus(status)) {
        runningStatus_ = status;
        message_.push_back(status);
        return;
    }
    runningStatus_ = 0;
    if (status == midi::STATUS_SYSTEM_EXCLUSIVE) {
        inSystemExclusive_ = true;
        systemExclusiveTooLong_ = false;
        message_.push_back(status);
        return;
    }
    const int length = midi::SystemCommonDataLength(status);
    systemDataToSkip_ = length > 0 ? length : 0;
}

void MessageAssembler::Data(uint8_t data, const MessageSink& sink) {
    if (inSystemExclusive_) {
        // Leaves room for the end byte: the longest message kept is exactly MAX_SYSTEM_EXCLUSIVE
        // with its 0xF7.
        if (message_.size() + 1 >= MAX_SYSTEM_EXCLUSIVE) {
            systemExclusiveTooLong_ = true;
            message_.clear();
        }
        if (!systemExclusiveTooLong_) message_.push_back(data);
        return;
    }
    if (systemDataToSkip_ > 0) {
        --systemDataToSkip_;
        return;
    }
    if (runningStatus_ == 0) return;  // data with no status to belong to
    // Running status: after 90 3C 40, the bytes 3E 40 give 90 3E 40.
    if (message_.empty()) message_.push_back(runningStatus_);
    message_.push_back(data);
    if (static_cast<int>(message_.size()) == 1 + midi::ChannelDataLength(runningStatus_)) {
        sink(message_);
        message_.clear();
    }
}

}  // namespace inputs

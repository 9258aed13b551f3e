#include "device/midi_message.h"

#include "midi/midi_bytes.h"

namespace device {
namespace {

bool AllData(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        if (b >= 0x80) return false;
    }
    return true;
}

// Data bytes after a system common status byte, or -1 when the byte is not one 0xDF may send.
int SystemCommonDataLength(uint8_t status) {
    switch (status) {
        case 0xF1:
            return 1;  // time code quarter frame
        case 0xF2:
            return 2;  // song position
        case 0xF3:
            return 1;  // song select
        case 0xF6:
            return 0;  // tune request
        default:
            return -1;
    }
}

}  // namespace

MessageCheck CheckSystemMessage(std::span<const uint8_t> message) {
    if (message.empty()) return MessageCheck::WrongLength;
    const uint8_t status = message[0];
    if (status == 0xF0) {
        if (message.size() < 2 || message.back() != 0xF7) return MessageCheck::WrongLength;
        return AllData(message.subspan(1, message.size() - 2)) ? MessageCheck::Complete
                                                               : MessageCheck::NotAllowed;
    }
    const int length = SystemCommonDataLength(status);
    if (length < 0) return MessageCheck::NotAllowed;
    if (message.size() != static_cast<size_t>(length) + 1) return MessageCheck::WrongLength;
    return AllData(message.subspan(1)) ? MessageCheck::Complete : MessageCheck::NotAllowed;
}

void MidiStreamParser::Feed(uint8_t byte, const Emit& emit) {
    if (byte >= 0xF8) {  // real time: may sit inside any message and leaves it alone
        emit(std::span<const uint8_t>(&byte, 1));
        return;
    }
    if (inExclusive_ && byte < 0x80) {
        if (message_.size() < MAX_SYSTEM_EXCLUSIVE) {
            message_.push_back(byte);
        } else {
            exclusiveTooLong_ = true;
        }
        return;
    }
    if (inExclusive_) {  // any status byte ends it; only F7 completes it
        inExclusive_ = false;
        if (byte == 0xF7) {
            message_.push_back(byte);
            if (!exclusiveTooLong_ && message_.size() <= MAX_SYSTEM_EXCLUSIVE) emit(message_);
            message_.clear();
            return;
        }
        message_.clear();
    }
    if (byte == 0xF0) {
        runningStatus_ = 0;
        expected_ = 0;
        inExclusive_ = true;
        exclusiveTooLong_ = false;
        message_.assign(1, byte);
    } else if (byte >= 0xF1) {
        runningStatus_ = 0;
        expected_ = 0;
        const int length = SystemCommonDataLength(byte);
        if (length >= 0) StartMessage(byte, length, emit);  // F4, F5 and a stray F7 mean nothing
    } else if (byte >= 0x80) {
        runningStatus_ = byte;
        StartMessage(byte, midi::ChannelDataLength(byte), emit);
    } else if (expected_ > 0) {
        message_.push_back(byte);
        if (--expected_ == 0) emit(message_);
    } else if (runningStatus_ != 0) {
        message_.assign(1, runningStatus_);
        message_.push_back(byte);
        expected_ = midi::ChannelDataLength(runningStatus_) - 1;
        if (expected_ == 0) emit(message_);
    }
}

void MidiStreamParser::StartMessage(uint8_t status, int dataLength, const Emit& emit) {
    message_.assign(1, status);
    expected_ = dataLength;
    if (expected_ == 0) emit(message_);
}

void MidiStreamParser::Reset() {
    message_.clear();
    expected_ = 0;
    runningStatus_ = 0;
    inExclusive_ = false;
    exclusiveTooLong_ = false;
}

}  // namespace device

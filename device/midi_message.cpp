/*
 * Checks whole system messages and cuts a raw byte stream into messages. The check is stateless
 * and gives a verdict on one finished buffer. The parser takes a byte at a time and keeps the
 * partial message, the data bytes still due and the running status between calls. The spans it
 * emits view its own buffer or the byte just fed, so a receiver must use or copy them within the
 * call.
 */
#include "device/midi_message.h"

#include "midi/midi_bytes.h"

namespace device {
namespace {

bool AllData(std::span<const uint8_t> bytes) {
    for (uint8_t b : bytes) {
        if (midi::IsStatus(b)) return false;
    }
    return true;
}

}  // namespace

MessageCheck CheckSystemMessage(std::span<const uint8_t> message) {
    if (message.empty()) return MessageCheck::WrongLength;
    const uint8_t status = message[0];
    if (status == midi::STATUS_SYSTEM_EXCLUSIVE) {
        if (message.size() < 2 || message.back() != midi::STATUS_SYSTEM_EXCLUSIVE_END) {
            return MessageCheck::WrongLength;
        }
        // F0 F7 alone leaves an empty span here, which passes as Complete.
        return AllData(message.subspan(1, message.size() - 2)) ? MessageCheck::Complete
                                                               : MessageCheck::NotAllowed;
    }
    const int length = midi::SystemCommonDataLength(status);
    if (length < 0) return MessageCheck::NotAllowed;
    if (message.size() != static_cast<size_t>(length) + 1) return MessageCheck::WrongLength;
    return AllData(message.subspan(1)) ? MessageCheck::Complete : MessageCheck::NotAllowed;
}

void MidiStreamParser::Feed(uint8_t byte, const Emit& emit) {
    if (byte >= midi::STATUS_FIRST_REAL_TIME) {  // real time: may sit inside any message and leaves
                                                 // it alone
        emit(std::span<const uint8_t>(&byte, 1));
        return;
    }
    if (inExclusive_ && !midi::IsStatus(byte)) {
        if (message_.size() < MAX_SYSTEM_EXCLUSIVE) {
            message_.push_back(byte);
        } else {
            exclusiveTooLong_ = true;
        }
        return;
    }
    if (inExclusive_) {  // any status byte ends it; only F7 completes it
        inExclusive_ = false;
        if (byte == midi::STATUS_SYSTEM_EXCLUSIVE_END) {
            message_.push_back(byte);
            // The limit counts F0 and F7: with 65535 data bytes the buffer is exactly full and not
            // yet flagged, and F7 makes it 65537, so the size is tested again here.
            if (!exclusiveTooLong_ && message_.size() <= MAX_SYSTEM_EXCLUSIVE) emit(message_);
            message_.clear();
            return;
        }
        // The unfinished exclusive is dropped, and the byte that cut it off goes on below to start
        // its own message.
        message_.clear();
    }
    if (byte == midi::STATUS_SYSTEM_EXCLUSIVE) {
        runningStatus_ = 0;
        expected_ = 0;
        inExclusive_ = true;
        exclusiveTooLong_ = false;
        message_.assign(1, byte);
    } else if (midi::IsSystemStatus(byte)) {
        runningStatus_ = 0;
        // Abandons a half-received channel message, so data bytes after an ignored F4 or F5 cannot
        // complete it.
        expected_ = 0;
        const int length = midi::SystemCommonDataLength(byte);
        if (length >= 0) StartMessage(byte, length, emit);  // F4, F5 and a stray F7 mean nothing
    } else if (midi::IsStatus(byte)) {
        runningStatus_ = byte;
        StartMessage(byte, midi::ChannelDataLength(byte), emit);
    } else if (expected_ > 0) {
        message_.push_back(byte);
        if (--expected_ == 0) emit(message_);
    } else if (runningStatus_ != 0) {
        // Running status: after 90 3C 40, a bare 3E rebuilds 90 3E with one byte due, and the next
        // data byte completes it.
        message_.assign(1, runningStatus_);
        message_.push_back(byte);
        expected_ = midi::ChannelDataLength(runningStatus_) - 1;
        // Statuses with a single data byte, such as C0, are already complete here.
        if (expected_ == 0) emit(message_);
    }
}

void MidiStreamParser::StartMessage(uint8_t status, int dataLength, const Emit& emit) {
    message_.assign(1, status);
    expected_ = dataLength;
    // A message without data, such as F6, goes out at once.
    if (expected_ == 0) emit(message_);
}

// Drops a partial message without emitting it; with the running status cleared too, data bytes are
// ignored until a new status comes.
void MidiStreamParser::Reset() {
    message_.clear();
    expected_ = 0;
    runningStatus_ = 0;
    inExclusive_ = false;
    exclusiveTooLong_ = false;
}

}  // namespace device

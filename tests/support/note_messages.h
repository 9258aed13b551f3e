// The note messages among what a recording observer has seen, in order. The device sends a
// note-off as a note-on with velocity 0, so both are here.
#pragma once

#include <vector>

#include "tests/support/message_recorder.h"

namespace testsupport {

inline std::vector<testsupport::TimedMidiMessage> NoteMessages(
    const testsupport::MessageRecorder& observer) {
    std::vector<testsupport::TimedMidiMessage> notes;
    for (const auto& message : observer.Messages()) {
        if (!message.bytes.empty() && (message.bytes[0] & 0xF0) == 0x90) notes.push_back(message);
    }
    return notes;
}

}  // namespace testsupport

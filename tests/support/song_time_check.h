// Whether what the software MPU-401 played kept the song's time on the real clock: each message's
// device time against its exact song time, aligned on the first message. A late answer must
// never move the rest; only a stall may, where the device stood still between two hand-overs
// for longer than the device's stall.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

struct TimedAgainstSong {
    double seconds;      // device time
    double sentSeconds;  // when the device handed it over
    double exact;        // song time
};

// "" when device times never go back and every message lies within tolerance of its song time,
// measured from the first message and again from the first after each hand-over that came more
// than stallSeconds after the one before; else what is off, and by how much.
inline std::string OffSongTime(const std::vector<TimedAgainstSong>& messages, double tolerance,
                               double stallSeconds) {
    if (messages.empty()) return "nothing played";
    double origin = messages[0].seconds - messages[0].exact;
    for (size_t i = 1; i < messages.size(); ++i) {
        const TimedAgainstSong& message = messages[i];
        if (message.seconds < messages[i - 1].seconds) {
            return "message " + std::to_string(i) + "'s device time goes back " +
                   std::to_string((messages[i - 1].seconds - message.seconds) * 1e3) + " ms";
        }
        if (message.sentSeconds - messages[i - 1].sentSeconds > stallSeconds) {
            origin = message.seconds - message.exact;
        }
        const double off = message.seconds - message.exact - origin;
        if (off > tolerance || off < -tolerance) {
            return "message " + std::to_string(i) + " is " + std::to_string(off * 1e3) +
                   " ms off its song time";
        }
    }
    return "";
}

}  // namespace testsupport

// The queue's song positions and its stop that needs no worker, for a queue that lacks them:
// stand-ins that queue untagged, say that nothing is known to have sounded (so Continue goes on
// where the merge stopped, and Stop joins the worker before it flushes), and stop nothing.
// With the queue that has them (it keeps what has sounded in mpu/sounded_cell.h) this is empty.
#pragma once

#if __has_include("mpu/sounded_cell.h")

#include "mpu/event_queue.h"

namespace mpu {
constexpr bool QueueReportsSounded = true;
}

#else

#include <chrono>
#include <cstdint>

#include "mpu/event_queue.h"

namespace mpu {

constexpr bool QueueReportsSounded = false;

struct SongTag {
    uint64_t sequence = 0;
    int64_t songMicros = 0;
};
struct SoundedPosition {
    uint64_t sequence = 0;
    int64_t songMicros = 0;
    double soundedAt = 0;
};

inline void QueueNote(EventQueue& q, uint32_t t, int c, int n, int v, int on, SongTag) {
    QueueNote(q, t, c, n, v, on);
}
inline void QueueProgramChange(EventQueue& q, uint32_t t, int c, int p, SongTag) {
    QueueProgramChange(q, t, c, p);
}
inline void QueueChannelMessage(EventQueue& q, uint32_t t, int c, int s, int d1, int d2, SongTag) {
    QueueChannelMessage(q, t, c, s, d1, d2);
}
inline void QueueChannelMessageShort(EventQueue& q, uint32_t t, int c, int s, int d1, SongTag) {
    QueueChannelMessageShort(q, t, c, s, d1);
}
inline void QueueCommand(EventQueue& q, int c, SongTag) {
    QueueCommand(q, c);
}
inline void QueueCommandData(EventQueue& q, int c, int d, SongTag) {
    QueueCommandData(q, c, d);
}
inline bool QueueSystemExclusive(EventQueue& q, uint32_t t, const uint8_t* m, size_t l, SongTag) {
    return QueueSystemExclusive(q, t, m, l);
}
inline void StopSong(EventQueue&) {}
inline void AcceptSongEntries(EventQueue&) {}
inline void WaitStopSettled(EventQueue&) {}
inline SoundedPosition Sounded(const EventQueue&) {
    return {};
}
inline void ResetSounded(EventQueue&) {}
inline double QueueClockNow(const EventQueue&) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace mpu

#endif

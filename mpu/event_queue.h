// The event queue: the only road from the producers (the playback worker and the main thread)
// to the output thread, a ring of 50 fixed-size entries.
//
// Threading: producers take QueueMutex for one entry at a time and block while the ring is
// full; the output thread is the only consumer and takes no producer lock. Queuing allocates
// nothing. Once CloseOutput has set closing, producers return at once without queuing.
//
// Timing: producers take the wait before the event in device clocks, any size. A wait of 240
// clocks or more is queued as timing-overflow entries (a data entry of count 1 holding 0xF8,
// one per 240 clocks) ahead of the event, which carries the remainder, so no entry ever holds a
// timing byte of 0xF0 or above. Channels are 0..15 (only the low 4 bits count); every stored
// byte is the low 8 bits of its argument.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "mpu/sounding_keys.h"
#include "platform/semaphore.h"
#include "platform/thread.h"

namespace mpu {

constexpr int QueueCapacity = 50;

enum QueueEntryKind : uint8_t {
    ENTRY_DATA = 0,     // bytes[0] timing, then the MIDI message; count includes the timing
    ENTRY_COMMAND = 1,  // bytes[0] command, bytes[1] data when count is 1
    ENTRY_DRAIN = 2,    // wakes DrainAndWait
    // A complete system-exclusive message for command 0xDF; its bytes live in the queue's
    // system-exclusive pool (sysexOffset, count bytes), not in the entry.
    ENTRY_SYSTEM_EXCLUSIVE = 3,
};

struct QueueEntry {
    uint8_t kind;
    int32_t count;
    uint8_t bytes[12];
    uint32_t sysexOffset;    // ENTRY_SYSTEM_EXCLUSIVE only: where the message starts in the pool
    uint32_t sysexReserved;  // and the pool bytes it frees when consumed (the message plus any
                             // unused pool end skipped so that the message lies in one piece)
};

// Room for the system-exclusive messages queued and not yet sent. A longer message is refused, and
// so is one longer than the 16-bit count of the device call can carry.
constexpr size_t SysexPoolSize = 64 * 1024;
constexpr size_t SysexMaxLength = 0xFFFF;

struct EventQueue {
    QueueEntry entries[QueueCapacity] = {};
    int32_t writeIndex = 0;             // producers, under QueueMutex (and FlushQueue)
    std::atomic<int32_t> readIndex{0};  // the output thread (and FlushQueue)
    std::atomic<int32_t> full{0};
    // The entries in the ring, which is what producers test for room. The full flag cannot be
    // that test: it is set by a producer and cleared by the output thread without a lock, and
    // in either order of the output thread's two steps a producer that fills the freed slot
    // meanwhile can leave a ring of 50 entries with the flag clear, so the next producer would
    // overwrite the oldest unsent entry (and its post would make the thread send a stale slot).
    std::atomic<int32_t> entryCount{0};
    platform::MutexSemaphore QueueMutex;
    platform::EventSemaphore SpaceAvailable;
    platform::EventSemaphore EntriesAvailable;
    platform::EventSemaphore Drained;

    // Guard between FlushQueue and the output thread, and the system-exclusive pool; their
    // layout is the queue's own business (see event_queue.cpp).
    platform::MutexSemaphore consumerGuard;
    std::atomic<uint64_t> flushGeneration{0};
    uint8_t sysexPool[SysexPoolSize] = {};
    size_t sysexWrite = 0;             // producers, under QueueMutex; a running byte count
    std::atomic<size_t> sysexRead{0};  // the output thread; a running byte count
    std::atomic<bool> closing{false};  // set by CloseOutput: producers stop blocking
    // Set while a stop waits for the playback worker: a wait still being queued as
    // timing-overflow entries is cut short and its event dropped, since a hostile delta can
    // stand for days of silence and the stop would wait for all of it.
    std::atomic<bool> cutLongWaits{false};
    // The output thread, once started: FlushQueue lowers its priority while it resets the ring.
    std::atomic<platform::Thread*> consumerThread{nullptr};
    SoundingKeys soundingKeys;  // the song's notes the device has played; the output thread's
};

void QueueNote(EventQueue& queue, uint32_t timing, int channel, int note, int velocity, int on);
void QueueProgramChange(EventQueue& queue, uint32_t timing, int channel, int program);
void QueueChannelMessage(EventQueue& queue, uint32_t timing, int channel, int status, int data1,
                         int data2);
void QueueChannelMessageShort(EventQueue& queue, uint32_t timing, int channel, int status,
                              int data1);
void QueueCommand(EventQueue& queue, int command);
void QueueCommandData(EventQueue& queue, int command, int data);
// message is a complete system-exclusive message, 0xF0 .. 0xF7. The wait before it goes out as a
// no-operation data entry (timing, 0xF8) so the device holds it in the song's timeline. Returns
// false, queuing nothing, when the message is longer than the pool can ever hold.
bool QueueSystemExclusive(EventQueue& queue, uint32_t timing, const uint8_t* message,
                          size_t length);
// Returns once the output thread has handled every entry queued before the marker (or a flush
// has discarded the marker, or the output is closing).
void DrainAndWait(EventQueue& queue);
// 16 entries, channels 0..15: controller 123 (All Notes Off), value 0, timing 0.
void QueueAllNotesOff(EventQueue& queue);
// 16 entries, channels 0..15: controller 64 (sustain), value 0, timing 0. Stop queues it before
// QueueAllNotesOff, since All Notes Off leaves sustained notes sounding.
void QueueSustainOff(EventQueue& queue);
// Discards every pending entry. No entry queued before the flush reaches the device after it,
// even when the output thread is in the middle of a batch or blocked waiting for a request. A
// DrainAndWait whose marker is discarded returns. The next entry goes into slot 0.
void FlushQueue(EventQueue& queue);
// Sets cutLongWaits. While it is on, producers stop queuing the overflow entries of a long wait
// (and drop the event behind it), and the output thread drops the queued entries that only wait
// (timing overflows and no-operation waits) instead of playing them out. A stop turns it on while
// it waits for the worker's drain: a long silence in a song is hundreds of overflow entries, and a
// stop must not sit through it. Queued events still go out, in order, with their own timings.
void SkipPendingWaits(EventQueue& queue, bool skip);

}  // namespace mpu

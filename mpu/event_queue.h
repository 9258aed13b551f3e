// The event queue: the only road from the producers (the playback worker and the main thread)
// to the output thread. Two lanes:
// - the song's ring of 50 fixed-size entries, which carries the song in order and paces the
//   worker by back-pressure (a producer that finds it full blocks until the output thread has
//   consumed an entry);
// - the immediate lane (immediate_lane.h), for channel messages that must not wait for the song:
//   the keyboard's notes and program changes, and Stop's silence of the song. The output thread
//   sends them at once as "want to send" messages, also while it waits for the device's request.
//
// Threading: producers take QueueMutex for one song entry at a time; the output thread is the
// only consumer and takes no producer lock, nor holds any lock across a device call. Queuing
// allocates nothing. Once CloseOutput has set closing, producers return at once without queuing.
//
// Stopping a song (StopSong, song_stop.h) never waits for the device or the worker: the song
// producers refuse from then on (also one blocked for room, and DrainAndWait), the pending song
// entries are discarded, and the output thread drops the event the device holds and ends what
// the song left sounding (its notes still down, its pedals), never a key or a pedal that the
// immediate lane holds: notes played live sound on until they are released.
//
// Position: the sequencer tags every song event with its place in the song; the output thread
// publishes the tag of the last entry the device has played (Sounded), learnt from the device's
// next request, since in intelligent mode the device asks for an event only once the one before
// has played.
//
// Timing: producers take the wait before the event in device clocks, any size. A wait of 240
// clocks or more is queued as one timing-overflow entry (a data entry of count 1 holding 0xF8)
// that stands for a run of overflows, one per 240 clocks, ahead of the event, which carries the
// remainder, so no entry ever holds a timing byte of 0xF0 or above. A wait of days takes one slot
// of the ring: the output thread answers the device's requests with the run's 0xF8s one by one,
// or, on a device in virtual time, hands the whole run over in one call. Channels are 0..15 (only
// the low 4 bits count); every stored byte is the low 8 bits of its argument.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "mpu/immediate_lane.h"
#include "mpu/song_stop.h"
#include "mpu/sounded_cell.h"
#include "mpu/sounding_keys.h"
#include "platform/clock.h"
#include "platform/semaphore.h"
#include "platform/thread.h"
#include "protocol/mpu401_protocol.h"

namespace mpu {

struct MpuDevice;

// Where a queued song entry stands in the song. The sequencer tags every entry it queues for
// a song event; the output thread publishes the tag once the device has played the entry.
struct SongTag {
    uint64_t sequence = 0;   // 1, 2, ... in merge order from the song's start; 0: untagged
    int64_t songMicros = 0;  // the event's song time in microseconds from the song's start
};
struct SoundedPosition {
    uint64_t sequence = 0;  // the last tagged entry the device has played (0: none yet)
    int64_t songMicros = 0;
    double soundedAt = 0;  // queue clock seconds at which the output thread learned it
};

constexpr int QueueCapacity = 50;

enum QueueEntryKind : uint8_t {
    ENTRY_DATA = 0,     // bytes[0] timing, then the MIDI message; count includes the timing
    ENTRY_COMMAND = 1,  // bytes[0] command, bytes[1] data when count is 1
    ENTRY_DRAIN = 2,    // wakes DrainAndWait
    // A complete system-exclusive message for command 0xDF; its bytes live in the queue's
    // system-exclusive pool (sysexOffset, count bytes), not in the entry.
    ENTRY_SYSTEM_EXCLUSIVE = 3,
    // Wakes DrainAndWaitSounded once the device has played the data entry last handed to it.
    ENTRY_SOUNDED = 4,
};

struct QueueEntry {
    uint8_t kind;
    int32_t count;
    uint8_t bytes[12];
    uint32_t sysexOffset;    // ENTRY_SYSTEM_EXCLUSIVE only: where the message starts in the pool
    uint32_t sysexReserved;  // and the pool bytes it frees when consumed (the message plus any
                             // unused pool end skipped so that the message lies in one piece)
    SongTag tag;             // the song event's place; overflow and no-operation waits: untagged
    // A timing-overflow entry: the overflows of the run it stands for (0 counts as 1). The output
    // thread counts a run down in its slot as it sends it on the real clock.
    uint32_t overflows;
    // A data entry that ends what the song left sounding at its end (QueueSongRelease): it plays
    // nothing when the immediate lane holds the same key down, or the same channel's pedal.
    bool songRelease;
};

// The 240-clock waits that a timing-overflow entry stands for, 0 for any other entry.
inline uint32_t OverflowsOf(const QueueEntry& entry) {
    if (entry.kind != ENTRY_DATA || entry.count != 1 || entry.bytes[0] != MPU_TIMING_OVERFLOW)
        return 0;
    return entry.overflows > 1 ? entry.overflows : 1;
}

// Room for the system-exclusive messages queued and not yet sent. A longer message is refused, and
// so is one longer than the 16-bit count of the device call can carry.
constexpr size_t SysexPoolSize = 64 * 1024;
constexpr size_t SysexMaxLength = 0xFFFF;

// The queue's state, grouped by who may touch it. Only mpu/ reads or writes these fields (tests
// look at them); everyone else goes through the functions below and in song_stop.h.
struct EventQueue {
    // --- The song ring. ---
    // Producers fill slots under QueueMutex (event_queue.cpp); the output thread takes them under
    // consumerGuard (queue_consumer.cpp); a discard (song_stop.cpp) holds both.
    QueueEntry entries[QueueCapacity] = {};
    int32_t writeIndex = 0;             // producers, under QueueMutex; a discard
    std::atomic<int32_t> readIndex{0};  // the output thread, under consumerGuard; a discard
    // The entries in the ring: what producers test for room and the output thread for work.
    // There is no separate full flag: one set by producers and cleared by the output thread
    // without a lock could be left clear on a ring of 50 entries, and the next producer would
    // overwrite the oldest unsent entry.
    std::atomic<int32_t> entryCount{0};
    platform::MutexSemaphore QueueMutex;
    platform::MutexSemaphore consumerGuard;
    std::atomic<uint64_t> flushGeneration{0};  // moved on by every discard, under both locks
    // The system-exclusive pool, a ring of bytes beside the ring of entries.
    uint8_t sysexPool[SysexPoolSize] = {};
    size_t sysexWrite = 0;             // producers, under QueueMutex; a running byte count
    std::atomic<size_t> sysexRead{0};  // the output thread; a running byte count

    // --- Wake-ups. ---
    platform::EventSemaphore SpaceAvailable;    // posted by the output thread per entry taken
    platform::EventSemaphore EntriesAvailable;  // posted for every entry, lane message and stop
    platform::EventSemaphore Drained;           // posted at a drain marker, a discard or a stop

    // --- The immediate lane (any producer; the output thread consumes). ---
    ImmediateLane lane;

    // --- What has sounded: written by the output thread (and ResetSounded), read by anyone. ---
    SoundedCell sounded;
    // The notes the device has played and not ended, for the keyboard's lit keys.
    SoundingKeys soundingKeys;
    // The clock that Sounded stamps; rigs with a virtual device clock set it to that clock before
    // the output starts.
    const platform::Clock* clock = &platform::SteadyClock();

    // --- Stopping (song_stop.cpp and the output thread). ---
    // songStopped refuses song entries until AcceptSongEntries; the counts let the output thread
    // carry out every stop once and WaitStopSettled wait for that.
    std::atomic<bool> songStopped{false};
    std::atomic<uint64_t> stopsRequested{0};  // StopSong
    std::atomic<uint64_t> stopsSettled{0};    // the output thread, under stopMutex
    std::mutex stopMutex;                     // only for the wait on stopSettled
    std::condition_variable stopSettled;

    // --- The output thread and its device (mpu_output.cpp and output_thread.cpp). ---
    std::atomic<bool> closing{false};  // set by CloseOutput: producers stop blocking
    // The output thread, once started (a stop without one empties the ring itself).
    std::atomic<platform::Thread*> consumerThread{nullptr};
    // Where the output thread waits, so that producers wake it only when needed:
    // consumerWaitsForDevice while it blocks in the device read of RTS (a lane message or a stop
    // wakes it), awaitingSounded while it waits there only to learn that the last answered entry
    // has played (any new song entry wakes it too).
    std::atomic<bool> consumerWaitsForDevice{false};
    std::atomic<bool> awaitingSounded{false};
    // The device to wake (SetWakeDevice, WakeConsumer): set by StartOutput and cleared by
    // CloseOutput, which then waits for the wakes under way, so a producer never wakes a device
    // record that is being closed, and holds no lock across the wake.
    std::atomic<MpuDevice*> wakeDevice{nullptr};
    std::atomic<int> wakesUnderWay{0};
};

// True while the ring holds 50 entries, so that the next song producer would wait for room.
inline bool QueueFull(const EventQueue& queue) {
    return queue.entryCount.load(std::memory_order_acquire) >= QueueCapacity;
}

// The song producers. While a stop is in force (StopSong until AcceptSongEntries) they return at
// once and queue nothing; one blocked for room returns when the stop comes. The tag goes on the
// event's own entry, not on the overflow entries in front of it.
void QueueNote(EventQueue& queue, uint32_t timing, int channel, int note, int velocity, int on,
               SongTag tag = {});
void QueueProgramChange(EventQueue& queue, uint32_t timing, int channel, int program,
                        SongTag tag = {});
void QueueChannelMessage(EventQueue& queue, uint32_t timing, int channel, int status, int data1,
                         int data2, SongTag tag = {});
void QueueChannelMessageShort(EventQueue& queue, uint32_t timing, int channel, int status,
                              int data1, SongTag tag = {});
// A note-off (status KIND_NOTE_OFF) or sustain off (KIND_CONTROLLER) that the song owes at its
// end, at once after what came before: it never ends a key or a pedal that the immediate lane
// holds, whose own release ends the sound.
void QueueSongRelease(EventQueue& queue, int channel, int status, int data1, int data2,
                      SongTag tag = {});
void QueueCommand(EventQueue& queue, int command, SongTag tag = {});
void QueueCommandData(EventQueue& queue, int command, int data, SongTag tag = {});
// A wait in the song's timeline at which nothing plays: the overflows of a long one, then the
// rest as a no-operation data entry (timing, 0xF8); nothing for a wait of 0. The device counts it
// at the rate in force and holds what comes next (a command it carries out on arrival) until the
// wait has passed. False when a stop or the output closing refused it.
bool QueueWait(EventQueue& queue, uint32_t timing);
// message is a complete system-exclusive message, 0xF0 .. 0xF7. The wait before it goes out as a
// no-operation data entry (timing, 0xF8) so the device holds it in the song's timeline. Returns
// false, queuing nothing, when the message is longer than the pool can ever hold (or a stop is in
// force).
bool QueueSystemExclusive(EventQueue& queue, uint32_t timing, const uint8_t* message, size_t length,
                          SongTag tag = {});
// Returns once the output thread has handled every entry queued before the marker (or a stop
// came, or the output is closing).
void DrainAndWait(EventQueue& queue);
// As DrainAndWait, and then until the device has played the last data entry handed to it, which
// its next request tells (at once where that is not learnt: the device's sequencer is not running
// or its read failed). A song's end waits here, so that it is announced once it has sounded.
void DrainAndWaitSounded(EventQueue& queue);
// The immediate lane: one channel message, sent at once as "want to send" (0xD0 + the message),
// ahead of every queued song entry and also while the output thread waits for the device's
// request; the song's timing is not touched. Never blocks for the song or the device; a message
// that finds the lane full (the device has stopped taking commands) is dropped.
void QueueImmediateNote(EventQueue& queue, int channel, int note, int velocity, int on);
void QueueImmediateProgramChange(EventQueue& queue, int channel, int program);
void QueueImmediateChannelMessage(EventQueue& queue, int channel, int status, int data1, int data2);
// A whole system-exclusive message (0xF0 .. 0xF7) on the same lane, in order with its channel
// messages, sent as "want to send system message". When a song plays, the device holds it until
// the song event it has been given has played, as it holds every system message. False when it
// was dropped (no room, or no such message).
bool QueueImmediateSystemExclusive(EventQueue& queue, const uint8_t* message, size_t length);

// What has sounded (lock-free read, any thread).
SoundedPosition Sounded(const EventQueue& queue);
// Forget it (a new song starts), called by the worker before it queues anything and after
// WaitStopSettled, so that nothing of an earlier song is published afterwards.
void ResetSounded(EventQueue& queue);
// The queue clock's time now, in seconds.
double QueueClockNow(const EventQueue& queue);

// Within mpu/: gets the output thread out of its device read (any thread, no lock held across
// the device call), and sets the device to wake (nullptr: none, once no wake is under way).
void WakeConsumer(EventQueue& queue);
void SetWakeDevice(EventQueue& queue, MpuDevice* device);

}  // namespace mpu

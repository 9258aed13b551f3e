// Ending what the song has queued: StopSong (the transport's Stop, which never waits for the
// music), and the older FlushQueue and SkipPendingWaits. All in song_stop.cpp; the output
// thread's part of a stop (dropping the held event, the silence) is in output_thread.cpp.
#pragma once

namespace mpu {

struct EventQueue;

// From any thread, returns at once (no wait for the device or the worker): from now on the song
// producers (and DrainAndWait) return at once without queuing, and one blocked for room returns;
// every pending song entry is discarded; the output thread then drops the event the device holds
// (stop play 0x05, a read of what the device sent to learn whether the held entry had already
// played, clear play counters 0xB8, start play 0x0A), and sends sustain off and All Notes Off on
// all 16 channels through the immediate lane.
void StopSong(EventQueue& queue);
// The next run may queue song entries again (called before a worker starts). Entries queued
// before the stop has been carried out (WaitStopSettled) may still be discarded with it.
void AcceptSongEntries(EventQueue& queue);
// Blocks until the output thread has carried out every StopSong so far; returns at once if the
// output is closing or no output thread was started. For workers only, never the main thread.
void WaitStopSettled(EventQueue& queue);
// The output thread's part of a stop, once it has dropped the held event and silenced the
// channels: empties the song ring. It may wait for a producer that the stop has released to let go
// of QueueMutex, never for the device.
void DiscardStoppedSong(EventQueue& queue);
// Discards every pending song entry. No entry queued before the flush reaches the device after
// it, even when the output thread is in the middle of a batch or blocked waiting for a request
// (so it waits for a send already under way, one device call at most). A DrainAndWait whose
// marker is discarded returns. The next entry goes into slot 0. The immediate lane is untouched.
void FlushQueue(EventQueue& queue);
// Sets cutLongWaits. While it is on, producers leave out a long wait's overflows (the event
// itself is still queued, with the remainder of its wait), and the output thread drops the queued
// entries that only wait (runs of timing overflows, also one it is part way through, and
// no-operation waits) instead of playing them out; queued events go out, in order, with their own
// timings. A stop that waits for the worker's drain turns it on, since a long silence would hold
// the drain up for as long as it lasts.
// StopSong needs none of this: it discards the waits with everything else.
void SkipPendingWaits(EventQueue& queue, bool skip);

}  // namespace mpu

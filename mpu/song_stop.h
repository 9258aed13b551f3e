// Ending what the song has queued: StopSong, the transport's Stop, which never waits for the
// music. The output thread's part of a stop (dropping the held event, the silence) is in
// output_thread.cpp.
#pragma once

namespace mpu {

struct EventQueue;

// From any thread, returns at once (no wait for the device or the worker): from now on the song
// producers (and DrainAndWait) return at once without queuing, and one blocked for room returns;
// every pending song entry is discarded; the output thread then drops the event the device holds
// (stop play 0x05, a read of what the device sent to learn whether the held entry had already
// played, clear play counters 0xB8, start play 0x0A), and sends, as "want to send" messages,
// sustain off on each channel where the song's pedal is down and a note-off for each of the
// song's notes still down, leaving out every key and pedal the immediate lane holds down.
void StopSong(EventQueue& queue);
// The next run may queue song entries again (called before a worker starts). Entries queued
// before the stop has been carried out (WaitStopSettled) may still be discarded with it.
void AcceptSongEntries(EventQueue& queue);
// Blocks until the output thread has carried out every StopSong so far; returns at once if the
// output is closing or no output thread was started. For workers only, never the main thread.
void WaitStopSettled(EventQueue& queue);
// The output thread's part of a stop, once it has dropped the held event and silenced the
// song: empties the song ring. It may wait for a producer that the stop has released to let go
// of QueueMutex, never for the device.
void DiscardStoppedSong(EventQueue& queue);

}  // namespace mpu

// The software MPU-401: an MPU-401 in intelligent (sequencer) mode, installed in the platform
// device registry under "MPU401", that turns the driver traffic into timed MIDI on a real output.
//
// Driver protocol (what the host sees):
// - Control category 0x81: function 0 fills the 20-byte information block (the magic "QMPU", a
//   16-bit little-endian layout version, then the MPU-401 version 0x15 and revision 0x01, the
//   number of tracks played, and a feature byte: 0x01 when the clock is virtual);
//   function 1 sets the 16-bit control value (1: a read blocks until a byte is there or the device
//   is interrupted; 0: a read returns at once with what is pending, possibly nothing); function 2
//   takes a 32-bit value and ignores it; function 3, on a virtual clock only (else 0xFF06), takes
//   a 32-bit count and answers the open request with that many timing overflows at once (0xFF07
//   with no request open), so that a long wait in virtual time is one exchange, not one per 240
//   clocks.
// - Control category 0x80: function = MPU-401 command byte. Commands with data (0xD0..0xDF,
//   0xE0..0xEF) carry their data bytes as the parameter packet and the byte count (16-bit little
//   endian) as the data packet; requests 0xA0..0xAF return their byte in a 1-byte parameter packet.
//   The acknowledgement is internal to the call: a command returns 0 or an error code 0xFF00 + n
//   (0xFF02 any command but reset in UART mode, 0xFF03 wrong packet size, 0xFF06 illegal or
//   unknown command, 0xFF07 data the device cannot take now).
// - Reads deliver only track-data requests (0xF0): no acknowledgements, no All End. Writes carry
//   answers to them; in UART mode (0x3F, left by 0xFF) the written bytes go out as MIDI.
// - Commands for what this device cannot give are refused with 0xFF06 rather than accepted and not
//   done: tracks other than track 1 in 0xEC, recording, external sync (0x81, 0x82), the conductor
//   (0x8F), clock to host (0x95), and unknown bytes such as the timebases 0xC1 and 0xD4. Settings
//   without an effect on the output (metronome, thru, reference tables, masks) are accepted.
//
// The engine (one track, track 1):
//
//   track state        event                           effect
//   -----------        -----                           ------
//   idle               0x0A with track 1 active        request raised on the current clock
//   request queued     read                            request delivered (still open)
//   request open       write T+message / T+F8 / F8     held for T clocks (F8: 240), counted as
//                                                      below
//   held               its clock reached while playing message played (F8 marks play nothing),
//                                                      deferred commands run in arrival order,
//                                                      request raised on that clock
//   request open       0x0A (request not queued)       request queued again
//   any                0xB8                            held item and request dropped (deferred
//                                                      commands run at once), active tracks taken
//                                                      from 0xEC, the grid starts again; while
//                                                      playing, a request is raised at once
//   any                0xFF                            notes ended, everything back to defaults
//
// The clock grid:
// - Clocks per second = tempo x timebase / 60 x relative tempo / 64, counted on one grid from the
//   0x0A that starts play (clock 0); a new rate counts from the clock where it takes effect.
// - T counts from the clock on which the previous event played, however late the answer comes:
//   the host can ask for a chord's notes only one after another, a set-up burst on one tick may
//   take several clocks to hand over, and a loaded machine answers late now and then. An event
//   whose clock has passed plays at once on arrival, and the events after it play on their own
//   clocks again: lateness is never kept, nothing drifts. (Most emulations of the MPU-401 stop
//   their clock while the host is late and so keep its lateness; this device catches up.)
// - Only a stall starts the grid again: the first answer after 0xB8 (or after play started with
//   no track data yet), or one that comes more than 100 ms (STALL_SECONDS) after its request was
//   raised: the device stood idle, or the host stopped answering. Its T counts from its arrival,
//   to which the grid then moves, so a song's opening rest is kept whole and there is never a
//   burst.
// - Tempo (0xE0, clamped to 8..240), relative tempo (0xE1), timebase (0xC2..0xC8), 0xE4, 0xE6 and
//   the system message of 0xDF take effect on the held item's clock when it plays if one is
//   held, else on the previous event's clock while the open request's answer would still count
//   from it (no stall), else at once: the host sends a command right after answering the event
//   before it, so the held event's wait belongs to the old settings and the next one's to the new.
// - The channel message of 0xD0..0xD7 ("want to send") goes out at once, playing or not, as the
//   MPU-401 does, and the held item keeps its place and its clock: it is how the host plays notes
//   ahead of the song.
// - 0x05 stops the count: nothing sounds differently, counters and the held item stay, no MIDI
//   Stop byte. 0x0A goes on counting from where 0x05 stopped, without a MIDI Start byte. A stop
//   longer than a stall moves the grid later by the whole clock periods it lasted (a held item
//   keeps its remaining wait to within one clock); a shorter one moves nothing, and an event
//   that came due meanwhile plays at the 0x0A, on its clock. So the host's pause around every
//   command (0xFC, 0x05, discarding read, command, 0x0A), however long a loaded machine makes
//   it, moves nothing.
// - 0xB8 drops the grid: the next 0x0A starts a new one at clock 0 (at once when playing). The
//   program's stop (0x05, read, 0xB8, 0x0A) thus leaves the device playing on a fresh grid with a
//   request open, and the next song's first answer counts from its arrival.
// - A lone 0xFC written as data means "no more data for now": it never answers, ends or stalls.
// - 0xB9 (clear play map), 0xFF (reset), entering UART mode (0x3F) and closing end every note the
//   device started that is still on: sustain (CC 64) released on the channels that held it, then a
//   note-off for every key still down.
// - Malformed writes are refused and leave the request open: 0xFF03 when the length does not fit
//   the message, 0xFF06 for bytes that are not a channel message, a mark or running status with no
//   status yet (data end T+FC is refused too: it would need All End), 0xFF07 for an answer with no
//   request open.
// - Every message carries its device time, in seconds since the first 0x0A: the time of the clock
//   it played on, exact also on the real clock and also when it played late, so that messages of
//   one clock share its time; and the time the device actually handed it over (later by the
//   thread's wake-up, or by the host's lateness). Device times never go back: a message played
//   late after one sent at once (0xD0..0xD7, notes ended) takes that one's time.
#pragma once

#include <memory>
#include <string>

#include "device/device_options.h"
#include "platform/char_device.h"

namespace device {

struct OpenedMpu401 {
    std::unique_ptr<platform::CharDevice> device;  // null when the output did not open
    // The one line that names the device, what failed and how to choose another output, also
    // written on standard error; empty when the device opened.
    std::string failure;
};

// A software MPU-401 with these options. Sets JACK_NO_START_SERVER=1 (unless set) so that no JACK
// client of the device starts a server: call it, and the installs below, before other threads
// start or from the thread that started them.
OpenedMpu401 OpenSoftwareMpu401(const DeviceOptions& options);

// Installs the software MPU-401 in the platform registry under "MPU401" with these options; each
// DeviceOpen creates a fresh device and fails, with the line on standard error, when the output
// cannot be opened.
void InstallSoftwareMpu401(const DeviceOptions& options);
// As InstallSoftwareMpu401, but the next DeviceOpen takes device, which OpenSoftwareMpu401 opened
// with options.
void InstallOpenedSoftwareMpu401(std::unique_ptr<platform::CharDevice> device,
                                 const DeviceOptions& options);

}  // namespace device

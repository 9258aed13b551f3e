// The output thread: SendMessages serves the immediate lane, carries out stops and answers the
// MPU-401's requests for track data from the song's ring; RTS waits for such a request.
//
// Where it blocks: on EntriesAvailable while there is nothing to do (every producer, the lane and
// StopSong post it), or in the device read of RTS. Both waits end at once for a lane message or a
// stop: the read is woken through the device (MPUWake). No lock is held across a device call, and
// nothing is allocated after the thread has started.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "midi/midi_bytes.h"
#include "midi/note_tracker.h"
#include "mpu/mpu_output.h"
#include "mpu/queue_consumer.h"
#include "protocol/mpu401_protocol.h"

namespace mpu {
namespace {

constexpr uint16_t CONTROL_NORMAL = 1;
constexpr uint16_t CONTROL_NO_WAIT = 0;
constexpr uint16_t DISCARD_SIZE = 20;
constexpr uint8_t REQUEST_MINIMUM = 0xF0;
constexpr int32_t MAX_ENTRY_BYTES = 12;
constexpr uint8_t ACTIVE_TRACK_1 = 0x01;
constexpr auto EMPTY_READ_PAUSE = std::chrono::milliseconds(1);

// State local to SendMessages.
struct OutputState {
    uint8_t discard[DISCARD_SIZE] = {};
    // A request read from the device and not answered yet: its data entry was discarded while RTS
    // waited, or the thread read it to learn that the entry before had played. The device waits
    // for an answer and will not ask again, so the next data entry takes this request instead of
    // reading another.
    bool requestHeld = false;
    // StartOutput's commands did not all go through, so the MPU-401 may not be playing track 1;
    // a pause whose restart failed left it stopped, and a stopped MPU-401 asks for nothing; one
    // whose last control call failed left the reads without their wait. All are put right before
    // the thread next waits for a request.
    bool startPending = false;
    bool restartPending = false;
    bool blockingReadsPending = false;
    // The stops carried out so far (StopSong counts them in stopsRequested).
    uint64_t stopsHandled = 0;
    // The last tagged entry handed to the device that is not yet known to have played. The
    // device's next request says it has.
    SongTag unsounded;
    bool unsoundedPending = false;
    // What the data entry last handed to the device does to the sounding notes, once it has
    // played (tagged or not: the keyboard's queued notes count as well).
    SoundingChange handedChange;
    // What the song's entries and the lane's messages have left sounding on the device, apart: a
    // stop ends the song's and never the lane's. The song's count an entry once it has played
    // (handedSong holds the channel message last handed over until then); the lane's count each
    // message as it is sent.
    midi::NoteTracker songNotes;
    midi::NoteTracker laneNotes;
    // Note-offs of the song's that a stop or the song's end left out because the lane held the
    // key, per channel and key: they go right after the lane's own release of it, so that every
    // note-on the device was sent has its note-off (a receiver may count them).
    std::array<uint16_t, midi::CHANNEL_COUNT * midi::KEY_COUNT> leftToLane{};
    uint8_t handedSong[3] = {};
    bool handedSongPending = false;
    // A system-exclusive message taken out of the ring, so it is sent with no lock held. Allocated
    // once, when the thread starts.
    std::unique_ptr<uint8_t[]> sysex;
    // What went wrong with the entry just handled, printed once it is done.
    const char* failedOperation = nullptr;
    const char* failureText = nullptr;
    bool invalidKind = false;
    // The device takes a run of timing overflows in one call (virtual time): a queued run goes
    // over whole instead of one 0xF8 per request.
    bool overflowRuns = false;
};

enum class Wait { Ready, Request, Failed, Woken, Stopping };
enum class Step { Consumed, Empty, Woken, Stopping };

bool Stopping(const MpuOutput& output) {
    return output.outputThread.StopRequested();
}

bool StopPending(const EventQueue& queue, const OutputState& state) {
    return queue.stopsRequested.load(std::memory_order_seq_cst) != state.stopsHandled;
}

// Work that must not wait for the device's request: a lane message or a stop, and, while the
// thread waits only to learn that the last entry has played, a new song entry.
bool OtherWorkPending(const EventQueue& queue, const OutputState& state, bool songEntriesToo) {
    return ImmediatePending(queue.lane) || StopPending(queue, state) ||
           (songEntriesToo && queue.entryCount.load(std::memory_order_seq_cst) > 0);
}

uint16_t ClampedCount(int32_t count, int32_t maximum) {
    if (count < 0) return 0;
    return static_cast<uint16_t>(count > maximum ? maximum : count);
}

void NoteFailure(const MpuOutput& output, OutputState& state, const char* operation) {
    state.failedOperation = operation;
    state.failureText = MPUErrorText(MPULastResult(output.device));
}

void PrintFailure(OutputState& state) {
    if (state.failedOperation != nullptr)
        std::fprintf(stderr, "Internal error (%s): %s\n", state.failedOperation, state.failureText);
    if (state.invalidKind)
        std::fprintf(stderr, "Internal error (SendMessages): Invalid Entry type\n");
    state.failedOperation = nullptr;
    state.invalidKind = false;
}

// The song's channel message last handed over has played (or is taken to have).
void SongMessagePlayed(OutputState& state) {
    if (!state.handedSongPending) return;
    state.handedSongPending = false;
    state.songNotes.Apply(state.handedSong[0], state.handedSong[1], state.handedSong[2]);
}

// The device has asked for the event after the last one handed to it, so that one has played.
void PublishSounded(MpuOutput& output, OutputState& state) {
    RecordSounded(output.queue.soundingKeys, state.handedChange);
    state.handedChange = {};
    SongMessagePlayed(state);
    if (!state.unsoundedPending) return;
    state.unsoundedPending = false;
    StoreSounded(output.queue.sounded,
                 SoundedPosition{state.unsounded.sequence, state.unsounded.songMicros,
                                 QueueClockNow(output.queue)});
}

void NoteHandedOver(OutputState& state, const QueueEntry& entry) {
    if (entry.tag.sequence == 0) return;
    state.unsounded = entry.tag;
    state.unsoundedPending = true;
}

bool HoldsRequest(const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i)
        if (bytes[i] >= REQUEST_MINIMUM) return true;
    return false;
}

// A read without its wait of what the device has sent. A request among it means the entry last
// handed over has played. False when the reads could not be made non-blocking, so no read was
// made: with nothing pending it would wait for ever.
bool DiscardPendingInput(MpuOutput& output, OutputState& state) {
    if (MPUSetControl(output.device, CONTROL_NO_WAIT) == MPU_FAILURE) return false;
    const uint16_t received = MPUReceiveData(output.device, state.discard, DISCARD_SIZE);
    if (received != MPU_FAILURE && HoldsRequest(state.discard, received))
        PublishSounded(output, state);
    return true;
}

// The MPU-401 plays on while the host sends a command, so its playback is stopped around it: the
// data end answers a request it may be waiting on, and what it sent meanwhile is thrown away.
// The results are ignored.
void PauseSequencer(MpuOutput& output, OutputState& state) {
    const uint8_t dataEnd = MPU_MARK_DATA_END;
    MPUSendData(output.device, &dataEnd, 1);
    MPUSendCommand(output.device, MPU_CMD_STOP_PLAY);
    if (DiscardPendingInput(output, state)) state.requestHeld = false;
    state.blockingReadsPending = MPUSetControl(output.device, CONTROL_NORMAL) == MPU_FAILURE;
}

bool SendStartSequence(MpuOutput& output) {
    return MPUSendCommandData(output.device, MPU_CMD_ACTIVE_TRACKS, &ACTIVE_TRACK_1, 1) !=
               MPU_FAILURE &&
           MPUSendCommand(output.device, MPU_CMD_CLEAR_PLAY_COUNTERS) != MPU_FAILURE &&
           MPUSendCommand(output.device, MPU_CMD_START_PLAY) != MPU_FAILURE;
}

// Before a wait for a request: an MPU-401 that was never started, or stopped by a failed restart,
// is started, retried until it takes the commands. Meanwhile the lane and stops are still served
// (Woken), since "want to send" messages sound whether or not the device plays.
Wait ReadyForRequest(MpuOutput& output, OutputState& state) {
    while (state.startPending || state.restartPending) {
        const bool started = state.startPending
                                 ? SendStartSequence(output)
                                 : MPUSendCommand(output.device, MPU_CMD_START_PLAY) != MPU_FAILURE;
        if (started) {
            state.startPending = false;
            state.restartPending = false;
            break;
        }
        if (Stopping(output)) return Wait::Stopping;
        if (OtherWorkPending(output.queue, state, false)) return Wait::Woken;
        std::this_thread::sleep_for(EMPTY_READ_PAUSE);
    }
    if (state.blockingReadsPending)
        state.blockingReadsPending = MPUSetControl(output.device, CONTROL_NORMAL) == MPU_FAILURE;
    return Wait::Ready;
}

// Reads until a request comes, the read fails, or other work needs the thread. The flags tell
// producers to wake the read (lane messages and stops always, song entries when asked); they are
// set before the test for work, so a producer that comes after the test sees them, and the device
// keeps its wake until a read takes it.
Wait ReadRequest(MpuOutput& output, const OutputState& state, bool songEntriesToo) {
    EventQueue& queue = output.queue;
    queue.consumerWaitsForDevice.store(true, std::memory_order_seq_cst);
    if (songEntriesToo) queue.awaitingSounded.store(true, std::memory_order_seq_cst);
    Wait result = Wait::Failed;
    bool emptyBefore = false;
    for (;;) {
        if (Stopping(output)) {
            result = Wait::Stopping;
            break;
        }
        if (OtherWorkPending(queue, state, songEntriesToo)) {
            result = Wait::Woken;
            break;
        }
        uint8_t byte = 0;
        const uint16_t received = MPUReceiveData(output.device, &byte, 1);
        if (received == MPU_FAILURE) {
            result = Stopping(output) ? Wait::Stopping : Wait::Failed;
            break;
        }
        if (received == 0) {
            // A read that delivers nothing is no request: a wake (the test above decides) or a
            // device that does not block. One such read is retried at once, since a wake can
            // outlive the work it was for; more are paced rather than spun.
            if (emptyBefore) std::this_thread::sleep_for(EMPTY_READ_PAUSE);
            emptyBefore = true;
            continue;
        }
        emptyBefore = false;
        if (byte >= REQUEST_MINIMUM) {
            result = Wait::Request;
            break;
        }
    }
    queue.awaitingSounded.store(false, std::memory_order_seq_cst);
    queue.consumerWaitsForDevice.store(false, std::memory_order_seq_cst);
    return result;
}

void PrintReadFailure(const MpuOutput& output) {
    std::fprintf(stderr, "Internal error (RTS): %s\n", MPUErrorText(MPULastResult(output.device)));
}

// A "want to send" message: the MPU-401 sends it at once, playing or not, with no pause.
bool SendImmediate(MpuOutput& output, OutputState& state, const ImmediateMessage& message) {
    if (message.sysexLength != 0) {
        const bool sent =
            MPUSendCommandData(output.device, MPU_CMD_WANT_TO_SEND_SYSTEM,
                               output.queue.lane.sysexPool + message.sysexStart,
                               static_cast<uint16_t>(message.sysexLength)) != MPU_FAILURE;
        if (!sent) NoteFailure(output, state, "MPUSendCommandData");
        FreeImmediateSystemExclusive(output.queue.lane, message);
        PrintFailure(state);
        return sent;
    }
    const bool sent = MPUSendCommandData(output.device, MPU_CMD_WANT_TO_SEND_TRACK1, message.bytes,
                                         message.count) != MPU_FAILURE;
    if (sent) {
        RecordSounded(output.queue.soundingKeys, SoundingChangeOf(message.bytes, message.count));
    } else {
        NoteFailure(output, state, "MPUSendCommandData");
    }
    PrintFailure(state);
    return sent;
}

size_t KeyIndex(int channel, int key) {
    return static_cast<size_t>((channel & 0x0F) * midi::KEY_COUNT + (key & 0x7F));
}

// The lane has let keys of the channel go: the song's note-offs left to it for those keys follow.
void SendLeftToLane(MpuOutput& output, OutputState& state, int channel) {
    for (int key = 0; key < midi::KEY_COUNT; ++key) {
        uint16_t& left = state.leftToLane[KeyIndex(channel, key)];
        if (left == 0 || state.laneNotes.DownCount(channel, key) > 0) continue;
        for (; left > 0; --left)
            SendImmediate(output, state,
                          ImmediateChannelMessage(midi::KIND_NOTE_OFF, channel, key, 0));
    }
}

bool EndsLaneKeys(const ImmediateMessage& message) {
    const uint8_t kind = midi::KindOf(message.bytes[0]);
    if (kind == midi::KIND_NOTE_OFF) return true;
    if (kind == midi::KIND_NOTE_ON) return message.bytes[2] == 0;
    return kind == midi::KIND_CONTROLLER && (message.bytes[1] == midi::CC_ALL_SOUND_OFF ||
                                             message.bytes[1] >= midi::CC_ALL_NOTES_OFF);
}

bool ServeLane(MpuOutput& output, OutputState& state) {
    bool served = false;
    ImmediateMessage message;
    while (TakeImmediate(output.queue.lane, message)) {
        if (SendImmediate(output, state, message) && message.count == 3) {
            state.laneNotes.Apply(message.bytes[0], message.bytes[1], message.bytes[2]);
            if (EndsLaneKeys(message))
                SendLeftToLane(output, state, midi::ChannelOf(message.bytes[0]));
        }
        served = true;
    }
    return served;
}

// A release of the song's (a note-off, the pedal let go) that would also end what the lane holds:
// the same key still down on the lane, or the same channel's pedal. The lane's own release ends
// the sound then.
bool LaneHolds(const midi::NoteTracker& lane, uint8_t status, uint8_t data1) {
    const int channel = midi::ChannelOf(status);
    switch (midi::KindOf(status)) {
        case midi::KIND_NOTE_ON:
        case midi::KIND_NOTE_OFF:
            return lane.DownCount(channel, data1) > 0;
        case midi::KIND_CONTROLLER:
            return data1 == midi::CC_SUSTAIN && lane.PedalDown(channel);
        default:
            return false;
    }
}

// The stop's part on the device: the held event is dropped (whether it had played is read from
// what the device sent), play restarts with no request open, and what the song left sounding
// ends.
void DropHeldEvent(MpuOutput& output, OutputState& state) {
    const bool running = output.SequencerRunning.load(std::memory_order_acquire);
    if (running) MPUSendCommand(output.device, MPU_CMD_STOP_PLAY);
    DiscardPendingInput(output, state);
    // Not known to have played: a start counts as sounding all the same, since a note-off for a
    // note that never began does no harm and one left out would leave it hanging; a release
    // that did not play leaves the note counted, so the silence ends it.
    if (state.handedSongPending) {
        const uint8_t kind = midi::KindOf(state.handedSong[0]);
        const bool starts = (kind == midi::KIND_NOTE_ON && state.handedSong[2] > 0) ||
                            (kind == midi::KIND_CONTROLLER &&
                             state.handedSong[1] == midi::CC_SUSTAIN && state.handedSong[2] >= 64);
        if (starts) SongMessagePlayed(state);
        state.handedSongPending = false;
    }
    state.blockingReadsPending = MPUSetControl(output.device, CONTROL_NORMAL) == MPU_FAILURE;
    MPUSendCommand(output.device, MPU_CMD_CLEAR_PLAY_COUNTERS);
    if (running)
        state.restartPending = MPUSendCommand(output.device, MPU_CMD_START_PLAY) == MPU_FAILURE;
    // Clearing the counters dropped any request, read or not; the restart raises a fresh one.
    state.requestHeld = false;
    state.unsoundedPending = false;
    state.handedChange = {};
}

// The stop's silence: the song's pedals let go and a note-off for each of its notes still down,
// leaving out what the lane holds. A note the song and the lane both hold sounds on until the
// lane lets it go, and the song's note-off follows the lane's; a song note let go under the
// lane's pedal rings on as the lane's would.
void SendSongSilence(MpuOutput& output, OutputState& state) {
    state.songNotes.ForEachRelease([&](uint8_t status, uint8_t data1, uint8_t data2) {
        if (LaneHolds(state.laneNotes, status, data1)) {
            if (midi::KindOf(status) != midi::KIND_CONTROLLER)
                ++state.leftToLane[KeyIndex(midi::ChannelOf(status), data1)];
            return;
        }
        ImmediateMessage message;
        message.bytes[0] = status;
        message.bytes[1] = data1;
        message.bytes[2] = data2;
        message.count = 3;
        SendImmediate(output, state, message);
    });
    state.songNotes.Clear();
}

bool SettleStops(MpuOutput& output, OutputState& state) {
    EventQueue& queue = output.queue;
    const uint64_t requested = queue.stopsRequested.load(std::memory_order_seq_cst);
    if (requested == state.stopsHandled) return false;
    // Silence first, then the discard, which may wait for the worker to let go of the ring; until
    // the stop counts as handled nothing of the song is taken out of it.
    DropHeldEvent(output, state);
    SendSongSilence(output, state);
    DiscardStoppedSong(queue);
    state.stopsHandled = requested;
    {
        std::lock_guard<std::mutex> lock(queue.stopMutex);
        queue.stopsSettled.store(requested, std::memory_order_seq_cst);
    }
    queue.stopSettled.notify_all();
    return true;
}

void SendCommandEntry(MpuOutput& output, OutputState& state, const QueueEntry& entry) {
    const bool running = output.SequencerRunning.load(std::memory_order_acquire);
    if (running) PauseSequencer(output, state);
    if (entry.kind == ENTRY_SYSTEM_EXCLUSIVE) {
        const uint16_t count = ClampedCount(entry.count, static_cast<int32_t>(SysexMaxLength));
        if (MPUSendCommandData(output.device, MPU_CMD_WANT_TO_SEND_SYSTEM, state.sysex.get(),
                               count) == MPU_FAILURE)
            NoteFailure(output, state, "MPUSendCommandData");
    } else if (entry.count != 0) {
        if (MPUSendCommandData(output.device, entry.bytes[0], entry.bytes + 1,
                               ClampedCount(entry.count, MAX_ENTRY_BYTES - 1)) == MPU_FAILURE)
            NoteFailure(output, state, "MPUSendCommandData");
    } else if (MPUSendCommand(output.device, entry.bytes[0]) == MPU_FAILURE) {
        NoteFailure(output, state, "MPUSendCommand");
    }
    if (running)
        state.restartPending = MPUSendCommand(output.device, MPU_CMD_START_PLAY) == MPU_FAILURE;
}

// A song's channel message is on its way to the device. The one handed over before it has
// played by now: the device asked for this one (or its read failed, and it is taken to have).
void NoteSongHanded(OutputState& state, const QueueEntry& entry) {
    SongMessagePlayed(state);
    if (entry.count < 4 || !midi::IsChannelStatus(entry.bytes[1])) return;
    std::copy(entry.bytes + 1, entry.bytes + 4, state.handedSong);
    state.handedSongPending = true;
}

// The entry has left the ring: hands it to the device.
void HandleEntry(MpuOutput& output, OutputState& state, const QueueEntry& entry) {
    switch (entry.kind) {
        case ENTRY_DATA:
            if (state.requestHeld) {
                state.requestHeld = false;
                const uint32_t overflows = OverflowsOf(entry);
                // A release at the song's end that would end what the lane holds plays nothing;
                // the song counts it as done all the same.
                const bool withheld = entry.songRelease && entry.count >= 4 &&
                                      LaneHolds(state.laneNotes, entry.bytes[1], entry.bytes[2]);
                const uint8_t nothing[2] = {entry.bytes[0], MPU_MARK_NO_OPERATION};
                uint16_t sent;
                if (overflows > 1) {
                    sent = MPUSendOverflows(output.device, overflows);
                } else if (withheld) {
                    sent = MPUSendData(output.device, nothing, 2);
                } else {
                    sent = MPUSendData(output.device, entry.bytes,
                                       ClampedCount(entry.count, MAX_ENTRY_BYTES));
                }
                if (sent == MPU_FAILURE) {
                    NoteFailure(output, state, overflows > 1 ? "MPUSendOverflows" : "MPUSendData");
                    // The request read for this entry is still open unless the device says so
                    // (0xFF07), and a request that is read and never answered stops the MPU-401
                    // for good: the next data entry answers it.
                    state.requestHeld = MPULastResult(output.device) != MPU_ERROR_GENERAL_FAILURE;
                } else {
                    NoteHandedOver(state, entry);
                    NoteSongHanded(state, entry);
                    if (withheld && midi::KindOf(entry.bytes[1]) != midi::KIND_CONTROLLER)
                        ++state.leftToLane[KeyIndex(midi::ChannelOf(entry.bytes[1]),
                                                    entry.bytes[2])];
                    state.handedChange = withheld ? SoundingChange{} : SoundingChangeOf(entry);
                }
            }
            break;
        case ENTRY_COMMAND:
        case ENTRY_SYSTEM_EXCLUSIVE:
            SendCommandEntry(output, state, entry);
            NoteHandedOver(state, entry);
            break;
        case ENTRY_DRAIN:
        case ENTRY_SOUNDED:
            output.queue.Drained.Post();
            break;
        default:
            state.invalidKind = true;
            break;
    }
}

// The last entry handed over is not known to have played, and the device's next request will tell.
bool AwaitsSounded(const MpuOutput& output, const OutputState& state) {
    return state.unsoundedPending && !state.requestHeld &&
           output.SequencerRunning.load(std::memory_order_acquire);
}

// Waits for the device's next request, which says that the last entry handed over has played.
// Lane messages and stops end the wait, and so do new song entries when songEntriesToo.
Wait WaitForSounded(MpuOutput& output, OutputState& state, bool songEntriesToo) {
    Wait wait = ReadyForRequest(output, state);
    if (wait == Wait::Ready) wait = ReadRequest(output, state, songEntriesToo);
    switch (wait) {
        case Wait::Request:
            state.requestHeld = true;
            PublishSounded(output, state);
            break;
        case Wait::Failed:
            PrintReadFailure(output);
            state.unsoundedPending = false;  // not learnt this way; no retry loop on a bad device
            break;
        case Wait::Stopping:
        case Wait::Woken:
        case Wait::Ready:
            break;
    }
    return wait;
}

// Consumes the next song entry. Woken when a lane message, a stop or a discard needs the thread
// first; the entry is then left in the ring.
Step ConsumeEntry(MpuOutput& output, OutputState& state) {
    EventQueue& queue = output.queue;
    QueueEntry peeked;
    uint64_t generation = 0;
    if (!PeekEntry(queue, peeked, generation)) return Step::Empty;
    if (StopPending(queue, state)) return Step::Woken;
    // A sounded marker waits at the head of the ring until the entry before it has played; what is
    // queued behind it waits too, in order.
    if (peeked.kind == ENTRY_SOUNDED && AwaitsSounded(output, state)) {
        const Wait wait = WaitForSounded(output, state, false);
        if (wait == Wait::Stopping) return Step::Stopping;
        if (wait == Wait::Woken) return Step::Woken;
    }
    const bool needsRequest = peeked.kind == ENTRY_DATA;
    if (needsRequest && !state.requestHeld) {
        Wait wait = ReadyForRequest(output, state);
        if (wait == Wait::Ready) wait = ReadRequest(output, state, false);
        switch (wait) {
            case Wait::Stopping:
                return Step::Stopping;
            case Wait::Woken:
                return Step::Woken;
            case Wait::Request:
                state.requestHeld = true;
                PublishSounded(output, state);
                break;
            case Wait::Failed:
            case Wait::Ready:
                PrintReadFailure(output);
                break;
        }
    }
    // On the real clock a run of overflows goes out one 0xF8 per request, each taken from the
    // run's slot, so that a stop or a lane message is served between any two of them.
    QueueEntry entry;
    const bool oneOfRun = OverflowsOf(peeked) > 1 && !state.overflowRuns;
    const bool taken =
        oneOfRun ? TakeOverflow(queue, generation, state.stopsHandled, entry)
                 : TakeEntry(queue, generation, state.stopsHandled, entry, state.sysex.get());
    if (!taken) return Step::Woken;
    HandleEntry(output, state, entry);
    FinishSend(queue);
    PrintFailure(state);
    return Step::Consumed;
}

}  // namespace

int RTS(MpuOutput& output) {
    for (;;) {
        uint8_t byte = 0;
        const uint16_t received = MPUReceiveData(output.device, &byte, 1);
        if (received == MPU_FAILURE) return 0;
        if (received == 0) {
            // A read that delivers nothing is no request; wait a little rather than spin.
            if (Stopping(output)) return 0;
            std::this_thread::sleep_for(EMPTY_READ_PAUSE);
            continue;
        }
        if (byte >= REQUEST_MINIMUM) return 1;
    }
}

void SendMessages(MpuOutput& output) {
    EventQueue& queue = output.queue;
    OutputState state;
    state.sysex = std::make_unique<uint8_t[]>(SysexMaxLength);
    state.startPending = output.startIncomplete.load(std::memory_order_acquire);
    state.overflowRuns = MPUTakesOverflowRuns(output.device);
    while (!Stopping(output)) {
        // Reset before looking for work: a post that comes after the look is kept for the wait.
        queue.EntriesAvailable.Reset();
        if (queue.EntriesAvailable.Cancelled()) return;
        bool worked = ServeLane(output, state);
        worked = SettleStops(output, state) || worked;
        const Step step = ConsumeEntry(output, state);
        if (step == Step::Stopping) return;
        if (worked || step != Step::Empty) continue;
        // Nothing is queued, yet the last entry handed over is not known to have played: the
        // device's next request tells, so that the end of a song is seen too.
        if (AwaitsSounded(output, state)) {
            if (WaitForSounded(output, state, true) == Wait::Stopping) return;
            continue;
        }
        if (!queue.EntriesAvailable.Wait()) return;
    }
}

}  // namespace mpu

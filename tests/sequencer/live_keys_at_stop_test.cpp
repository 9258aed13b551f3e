// Keys held live while the song plays, through the sequencer, the event queue, the output thread
// and the software MPU-401 on the real clock: Stop, a jump, the song's end and Open end what the
// song left sounding (its notes, its pedal) and never a key held live, not even one the song
// also plays; the keys end at their own release.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "live/live_notes.h"
#include "midi/midi_bytes.h"
#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/software_output.h"
#include "tests/support/wait_until.h"

namespace {

using smf::Bytes;
using smf::operator+;
using testsupport::TimedMidiMessage;
using namespace std::chrono_literals;

struct Key {
    int channel;
    int key;
};

// The song's pedal is down on channel 1, its notes on keys 60 and 64 of channel 0 and 67 of
// channel 1; the keys held live are 64 (the song plays it too) and 72 of channel 0.
constexpr Key kSongKeys[] = {{0, 60}, {1, 67}};
constexpr Key kLiveKeys[] = {{0, 64}, {0, 72}};
constexpr int kPedalChannel = 1;

const Bytes kStart = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40,  // 60 bpm: 96 ticks a second
                      0x00, 0xB1, 0x40, 0x7F, 0x00, 0x90, 0x3C, 0x64,
                      0x00, 0x90, 0x40, 0x64, 0x00, 0x91, 0x43, 0x64};

// The notes held for 4 s and let go, the pedal after them, then a short note of its own on
// channel 2 near the end.
Bytes HeldSong() {
    const Bytes track = kStart + smf::VarLen(384) +
                        Bytes{0x80, 0x3C, 0x00, 0x00, 0x80, 0x40, 0x00, 0x00, 0x81, 0x43, 0x00} +
                        smf::VarLen(4) + Bytes{0xB1, 0x40, 0x00} + smf::VarLen(4) +
                        Bytes{0x92, 0x32, 0x64} + smf::VarLen(4) +
                        Bytes{0x82, 0x32, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    return smf::File(smf::Header(0, 1, 96), {track});
}
// Past the pedal's release, before the short note.
constexpr int64_t kAfterThePedal = 4'060'000;

// Cut short a tenth of a second in: nothing released, the pedal still down.
Bytes CutShortSong() {
    return smf::File(smf::Header(0, 1, 96), {kStart + smf::VarLen(10) + Bytes{0xFF, 0x2F, 0x00}});
}

bool IsRelease(const std::vector<uint8_t>& bytes) {
    const uint8_t kind = midi::KindOf(bytes[0]);
    return bytes.size() == 3 &&
           (kind == midi::KIND_NOTE_OFF || (kind == midi::KIND_NOTE_ON && bytes[2] == 0));
}

bool About(const std::vector<uint8_t>& bytes, const Key& key) {
    const uint8_t kind = midi::KindOf(bytes[0]);
    return bytes.size() == 3 && (kind == midi::KIND_NOTE_ON || kind == midi::KIND_NOTE_OFF) &&
           midi::ChannelOf(bytes[0]) == key.channel && bytes[1] == key.key;
}

// The key's last note message is a release.
bool Ended(const std::vector<TimedMidiMessage>& heard, const Key& key) {
    for (auto it = heard.rbegin(); it != heard.rend(); ++it)
        if (About(it->bytes, key)) return IsRelease(it->bytes);
    return false;
}

bool PedalUp(const std::vector<TimedMidiMessage>& heard, int channel) {
    for (auto it = heard.rbegin(); it != heard.rend(); ++it) {
        const std::vector<uint8_t>& bytes = it->bytes;
        if (bytes.size() == 3 && bytes[0] == midi::StatusOf(midi::KIND_CONTROLLER, channel) &&
            bytes[1] == midi::CC_SUSTAIN)
            return bytes[2] < 64;
    }
    return true;
}

bool SongSilenced(const std::vector<TimedMidiMessage>& heard) {
    for (const Key& key : kSongKeys)
        if (!Ended(heard, key)) return false;
    return PedalUp(heard, kPedalChannel);
}

struct Ending {
    const char* name;
    Bytes (*song)();
    // What ends the song's run, once its notes sound.
    std::function<void(sequencer::Sequencer&, song::SongFile& other)> end;
};

class LiveKeysAtStop : public testing::TestWithParam<Ending> {};

void PrintTo(const Ending& ending, std::ostream* os) {
    *os << ending.name;
}

INSTANTIATE_TEST_SUITE_P(
    Endings, LiveKeysAtStop,
    testing::Values(Ending{"Stop", HeldSong,
                           [](sequencer::Sequencer& sequencer, song::SongFile&) {
                               sequencer::StopCommand(sequencer);
                           }},
                    Ending{"AJumpPastTheSongsNotes", HeldSong,
                           [](sequencer::Sequencer& sequencer, song::SongFile&) {
                               sequencer::SeekCommand(sequencer, kAfterThePedal);
                           }},
                    Ending{"TheSongsEnd", CutShortSong,
                           [](sequencer::Sequencer&, song::SongFile&) {}},
                    Ending{"Open", HeldSong,
                           [](sequencer::Sequencer& sequencer, song::SongFile& other) {
                               sequencer::SetSongFile(sequencer, &other);
                           }}),
    [](const testing::TestParamInfo<Ending>& param) { return std::string(param.param.name); });

TEST_P(LiveKeysAtStop, EndsTheSongsNotesAndPedalAndLeavesTheKeysHeldLiveSoundingTillTheirRelease) {
    testsupport::SoftwareOutput rig(testsupport::ClockKind::Real);
    ASSERT_TRUE(rig.Opened());
    live::LiveNotes keys(&rig.Queue());
    sequencer::EventQueueTarget target(rig.Queue());
    sequencer::SequencerPtr sequencer = sequencer::CreateSequencer(target, nullptr);
    const std::unique_ptr<song::SongFile> file = song::SongFile::FromBytes(GetParam().song());
    const std::unique_ptr<song::SongFile> other = song::SongFile::FromBytes(CutShortSong());
    sequencer::SetSongFile(*sequencer, file.get());

    for (const Key& key : kLiveKeys) {
        const uint8_t on[3] = {midi::StatusOf(midi::KIND_NOTE_ON, key.channel),
                               static_cast<uint8_t>(key.key), 90};
        ASSERT_TRUE(keys.Play(on, live::LiveSource::Mouse));
    }
    sequencer::PlayCommand(*sequencer);
    ASSERT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& heard) {
            for (const Key& key : kSongKeys) {
                bool struck = false;
                for (const TimedMidiMessage& message : heard)
                    struck = struck || (About(message.bytes, key) && !IsRelease(message.bytes));
                if (!struck) return false;
            }
            return true;
        },
        5s))
        << "the song's notes never sounded";

    GetParam().end(*sequencer, *other);
    ASSERT_TRUE(rig.Heard().WaitUntil(SongSilenced, 10s))
        << "the song's notes or its pedal sound on";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !sequencer::IsPlaying(*sequencer); }, 10s));
    sequencer::StopWorkerAndWait(*sequencer);
    const std::vector<TimedMidiMessage> heard = rig.Heard().Messages();
    for (const Key& key : kLiveKeys) {
        for (const TimedMidiMessage& message : heard) {
            EXPECT_FALSE(About(message.bytes, key) && IsRelease(message.bytes))
                << "key " << key.key << " held live was let go before its release";
        }
    }

    for (const Key& key : kLiveKeys) {
        const uint8_t off[3] = {midi::StatusOf(midi::KIND_NOTE_OFF, key.channel),
                                static_cast<uint8_t>(key.key), 0};
        ASSERT_TRUE(keys.Play(off, live::LiveSource::Mouse));
    }
    EXPECT_TRUE(rig.Heard().WaitUntil(
        [](const std::vector<TimedMidiMessage>& after) {
            for (const Key& key : kLiveKeys)
                if (!Ended(after, key)) return false;
            return true;
        },
        5s))
        << "a key held live did not end at its release";
}

}  // namespace

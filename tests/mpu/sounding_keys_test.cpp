// The sounding notes the keyboard lights its keys by: what each message does to them, and that
// the output thread records a song note only once the device has asked for the event after it
// (so has played it), a lane message as it goes out, and forgets a held event a stop drops.
#include "mpu/sounding_keys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "mpu/event_queue.h"
#include "tests/mpu/output_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/wait_until.h"

namespace {

using mpu::SoundingKeys;

// One lit key. Note needs its own equality and printer below because the gtest assertions compare
// and print whole vectors of it.
struct Note {
    int channel;
    int note;
};

// Polls each channel and note in turn, so the result is ordered by channel, then by note, whatever
// order the notes began in. Vector equality minds the order, so expected lists must be written the
// same way: {1, 50} before {4, 70}, even when the latter sounded first.
std::vector<Note> Sounding(const SoundingKeys& keys) {
    std::vector<Note> notes;
    for (int channel = 0; channel < mpu::SOUNDING_CHANNELS; ++channel)
        for (int note = 0; note < mpu::SOUNDING_NOTES; ++note)
            if (mpu::IsSounding(keys, channel, note)) notes.push_back({channel, note});
    return notes;
}

bool operator==(const Note& a, const Note& b) {
    return a.channel == b.channel && a.note == b.note;
}

// gtest finds this by argument-dependent lookup, so a failed comparison shows notes as "ch2/60".
void PrintTo(const Note& note, std::ostream* out) {
    *out << "ch" << note.channel << "/" << note.note;
}

using testsupport::PrintTo;

struct MessagesCase {
    const char* name;
    // Raw MIDI messages, applied in order to one set of keys; only the notes left after the last
    // are compared.
    std::vector<std::vector<uint8_t>> messages;
    std::vector<Note> sounding;
};

class SoundingMessages : public testing::TestWithParam<MessagesCase> {};

TEST_P(SoundingMessages, LeaveTheseNotesSounding) {
    SoundingKeys keys;
    // The real length is passed on, which is how the two-byte note on {0x90, 1} arrives as a short
    // message.
    for (const std::vector<uint8_t>& message : GetParam().messages)
        mpu::RecordSounded(keys,
                           mpu::SoundingChangeOf(message.data(), static_cast<int>(message.size())));
    EXPECT_EQ(Sounding(keys), GetParam().sounding);
}

INSTANTIATE_TEST_SUITE_P(
    Messages, SoundingMessages,
    testing::Values(
        MessagesCase{"a note on sounds", {{0x90, 60, 100}}, {{0, 60}}},
        MessagesCase{"a note on of velocity zero ends it", {{0x93, 60, 100}, {0x93, 60, 0}}, {}},
        MessagesCase{"a note off ends it", {{0x9F, 127, 1}, {0x8F, 127, 64}}, {}},
        MessagesCase{
            "the same note on two channels", {{0x90, 0, 1}, {0x91, 0, 1}, {0x80, 0, 0}}, {{1, 0}}},
        MessagesCase{
            "notes in both words of a channel", {{0x95, 63, 1}, {0x95, 64, 1}}, {{5, 63}, {5, 64}}},
        MessagesCase{"all notes off ends the channel only",
                     {{0x92, 10, 1}, {0x92, 20, 1}, {0x93, 30, 1}, {0xB2, 123, 0}},
                     {{3, 30}}},
        MessagesCase{"all sound off ends the channel", {{0x92, 10, 1}, {0xB2, 120, 0}}, {}},
        MessagesCase{"omni off ends the channel too", {{0x92, 10, 1}, {0xB2, 124, 0}}, {}},
        MessagesCase{"sustain and other controllers change nothing",
                     {{0x92, 10, 1}, {0xB2, 64, 0}, {0xB2, 7, 0}, {0xB2, 121, 0}},
                     {{2, 10}}},
        MessagesCase{"pressure, bend and program changes change nothing",
                     {{0x90, 1, 1}, {0xA0, 1, 0}, {0xE0, 0, 0}, {0xC0, 1}, {0xD0, 0}},
                     {{0, 1}}},
        MessagesCase{"a short or statusless message changes nothing",
                     {{0x90, 1}, {0x40, 1, 1}, {0xF0, 1, 1}},
                     {}}),
    [](const testing::TestParamInfo<MessagesCase>& caseInfo) {
        // gtest allows only letters, digits and underscores in a parameter's name, and the case
        // names are phrases with spaces.
        return testsupport::CaseName(caseInfo.param.name);
    });

TEST(SoundingKeysTest, AChangeMovesTheGenerationOnAndARepeatDoesNot) {
    SoundingKeys keys;
    const uint8_t on[] = {0x90, 60, 100};
    mpu::RecordSounded(keys, mpu::SoundingChangeOf(on, 3));
    const uint64_t afterOn = mpu::SoundingGeneration(keys);
    EXPECT_NE(afterOn, 0u);
    // The note is already sounding, so the set stays the same and the generation must too.
    mpu::RecordSounded(keys, mpu::SoundingChangeOf(on, 3));
    EXPECT_EQ(mpu::SoundingGeneration(keys), afterOn);
    mpu::ClearSounding(keys);
    // Clearing counts as a change here because a note was still sounding.
    EXPECT_NE(mpu::SoundingGeneration(keys), afterOn);
    EXPECT_TRUE(Sounding(keys).empty());
}

// The output thread over the scripted device: a request byte in the script is the device asking
// for the next event.
class SoundingOutput : public mputest::OutputTest {
  protected:
    const SoundingKeys& Keys() { return Queue().soundingKeys; }
    // Waits for exactly this set, no more and no fewer notes. Waiting for an empty set passes at
    // once if nothing has sounded yet, so it proves a note ended only after that note was seen
    // sounding.
    bool WaitForSounding(const std::vector<Note>& expected) {
        return testsupport::WaitUntil([&] { return Sounding(Keys()) == expected; },
                                      mputest::kLimit);
    }
    // The device has been handed the message: it is among the bytes written so far.
    bool WaitForWritten(std::vector<uint8_t> message) {
        return device->WaitUntil(
            [message](const std::vector<testsupport::DeviceCall>& calls) {
                // The writes are joined before the search, so a message split over several of them
                // is still found. Since the search covers everything written so far, a test must
                // wait for bytes that differ from those it sent earlier.
                std::vector<uint8_t> written;
                for (const auto& call : calls)
                    if (call.kind == testsupport::CallKind::Write)
                        written.insert(written.end(), call.bytes.begin(), call.bytes.end());
                return std::search(written.begin(), written.end(), message.begin(),
                                   message.end()) != written.end();
            },
            mputest::kLimit);
    }
};

TEST_F(SoundingOutput, ASongNoteSoundsOnceTheDeviceAsksForTheEventAfterIt) {
    device->QueueRead({0xF0});
    mpu::QueueNote(Queue(), 0, 2, 60, 100, 1, mpu::SongTag{1, 0});
    ASSERT_TRUE(WaitForWritten({0x92, 60, 100}));
    // Once the output thread is blocked reading, it has finished with the event it handed over.
    // Without this wait the emptiness check could pass merely because the thread had not got that
    // far.
    ASSERT_TRUE(device->WaitForBlockedRead(mputest::kLimit));
    EXPECT_TRUE(Sounding(Keys()).empty()) << "handed over, not yet played";
    // The second request means the first note has played, so only now does it light.
    device->QueueRead({0xF0});
    ASSERT_TRUE(WaitForSounding({{2, 60}}));
    // Velocity 0 makes this the note's release, and it too must wait for a further request before
    // the key goes dark.
    mpu::QueueNote(Queue(), 10, 2, 60, 0, 0, mpu::SongTag{2, 1000});
    ASSERT_TRUE(WaitForWritten({0x92, 60, 0}));
    ASSERT_TRUE(device->WaitForBlockedRead(mputest::kLimit));
    EXPECT_EQ(Sounding(Keys()), (std::vector<Note>{{2, 60}})) << "the note-off has not played";
    device->QueueRead({0xF0});
    EXPECT_TRUE(WaitForSounding({}));
}

TEST_F(SoundingOutput, ALaneNoteSoundsAsItGoesOutAndAStopDarkensOnlyTheSongsNotes) {
    // No request has been scripted yet, so the lane note must sound without one.
    mpu::QueueImmediateNote(Queue(), 4, 70, 90, 1);
    ASSERT_TRUE(WaitForSounding({{4, 70}}));
    device->QueueRead({0xF0});
    mpu::QueueNote(Queue(), 0, 1, 50, 100, 1, mpu::SongTag{1, 0});
    // This request does two jobs: it marks note 50 as played, and it lets note 52 below go out.
    device->QueueRead({0xF0});
    ASSERT_TRUE(WaitForSounding({{1, 50}, {4, 70}}));
    // The next note is handed over and held by the device when the stop comes.
    mpu::QueueNote(Queue(), 100, 1, 52, 100, 1, mpu::SongTag{2, 5000});
    ASSERT_TRUE(WaitForWritten({0x91, 52, 100}));
    // No third request was scripted, so note 52 was written but never counted as sounding. The
    // stop must drop it and darken note 50, leaving only the lane's note.
    mpu::StopSong(Queue());
    EXPECT_TRUE(WaitForSounding({{4, 70}})) << "the key held live stays lit, the song's go dark";
    mpu::QueueImmediateNote(Queue(), 4, 70, 0, 0);
    EXPECT_TRUE(WaitForSounding({})) << "the live key goes dark at its release";
}

}  // namespace

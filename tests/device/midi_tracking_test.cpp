// What the device knows about MIDI on its own: which notes sound (the observer and the silencing
// rely on it), what counts as one system message, and how UART mode splits a byte stream.
#include <gtest/gtest.h>

#include "device/midi_message.h"
#include "device_host.h"
#include "midi/note_tracker.h"
#include "tests/support/case_name.h"
#include "tests/support/message_recorder.h"

namespace devicetest {
namespace {

using Notes = std::vector<std::pair<int, int>>;

using testsupport::PrintTo;

// Plays literal MIDI bytes from tables into the code that interprets them. Every row of the
// sounding table runs twice: through a MessageRecorder, to compare the notes left sounding, and
// through a midi::NoteTracker whose own releases are applied back to it until nothing sounds. A
// separate list asks device::CheckSystemMessage for its verdict on whole messages. The stream
// table instead feeds device::MidiStreamParser one byte at a time and compares the messages it
// hands to its callback.
struct SoundingCase {
    const char* name;
    std::vector<Bytes> messages;
    Notes sounding;
};

class SoundingNotesTest : public ::testing::TestWithParam<SoundingCase> {};

TEST_P(SoundingNotesTest, ObserverKnowsWhichNotesStillSound) {
    testsupport::MessageRecorder observer;
    for (const Bytes& message : GetParam().messages) observer.Send({0.0, 0.0, message});
    EXPECT_EQ(observer.SoundingNotes(), GetParam().sounding);
}

// What the device sends at close and the sequencer at a song's end: pedals let go before any
// note-off (the notes they hold end with them), a note-off for each start still open.
TEST_P(SoundingNotesTest, ItsReleasesLeaveNothingSounding) {
    midi::NoteTracker tracker;
    for (const Bytes& message : GetParam().messages) tracker.Apply(message);
    // Sums starts still open, not keys: in KeyStruckTwiceNeedsTwoOffs two note-ons less one
    // note-off leave 1, so exactly one note-off must follow.
    int starts = 0;
    for (int channel = 0; channel < midi::CHANNEL_COUNT; ++channel)
        for (int key = 0; key < midi::KEY_COUNT; ++key) starts += tracker.DownCount(channel, key);
    int noteOffs = 0;
    tracker.ForEachRelease([&](uint8_t status, uint8_t data1, uint8_t data2) {
        if (midi::KindOf(status) == midi::KIND_NOTE_OFF) {
            ++noteOffs;
        } else {
            // Whatever is not a note-off is taken for a pedal release, and none may come once the
            // first note-off has been counted.
            EXPECT_EQ(noteOffs, 0) << "a pedal let go after a note-off";
        }
        // The tracker is changed from inside its own walk, so ForEachRelease must stay correct
        // while the state it reports on shrinks with each call.
        tracker.Apply(status, data1, data2);
    });
    EXPECT_EQ(noteOffs, starts);
    EXPECT_EQ(tracker.SoundingNotes(), Notes{});
    // Pedals need their own check because a pedal without notes is not seen in SoundingNotes:
    // PedalOnOtherChannelHoldsNothing leaves channel 1's pedal down with nothing sounding.
    for (int channel = 0; channel < midi::CHANNEL_COUNT; ++channel)
        EXPECT_FALSE(tracker.PedalDown(channel)) << "channel " << channel;
}

// The low four bits of a status byte are the channel, so 0x92 is a note-on that must show up as
// {2, 0x3C}. Controller 0x40 is the sustain pedal, down from value 0x40 upwards, which is why 0x3F
// lets go. All notes off (0x7B) acts like releasing the keys, so the pedal still holds them; all
// sound off (0x78) ends them regardless.
INSTANTIATE_TEST_SUITE_P(
    Messages, SoundingNotesTest,
    ::testing::Values(
        SoundingCase{"NoteOnSounds", {{0x92, 0x3C, 0x40}}, {{2, 0x3C}}},
        SoundingCase{"NoteOffEnds", {{0x92, 0x3C, 0x40}, {0x82, 0x3C, 0x40}}, {}},
        SoundingCase{"VelocityZeroEnds", {{0x92, 0x3C, 0x40}, {0x92, 0x3C, 0x00}}, {}},
        SoundingCase{
            "OffOnAnotherChannelDoesNotEnd", {{0x92, 0x3C, 0x40}, {0x83, 0x3C, 0x00}}, {{2, 0x3C}}},
        SoundingCase{"KeyStruckTwiceNeedsTwoOffs",
                     {{0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}},
                     {{0, 0x3C}}},
        SoundingCase{"PedalHoldsReleasedKey",
                     {{0xB0, 0x40, 0x7F}, {0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}},
                     {{0, 0x3C}}},
        SoundingCase{
            "PedalUpEndsHeldKey",
            {{0xB0, 0x40, 0x7F}, {0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}, {0xB0, 0x40, 0x3F}},
            {}},
        SoundingCase{"PedalOnOtherChannelHoldsNothing",
                     {{0xB1, 0x40, 0x7F}, {0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}},
                     {}},
        SoundingCase{"AllNotesOffLeavesPedalledNotes",
                     {{0xB0, 0x40, 0x7F}, {0x90, 0x3C, 0x40}, {0xB0, 0x7B, 0x00}},
                     {{0, 0x3C}}},
        SoundingCase{"AllNotesOffEndsKeysWithoutPedal",
                     {{0x90, 0x3C, 0x40}, {0x90, 0x3C, 0x40}, {0xB0, 0x7B, 0x00}},
                     {}},
        SoundingCase{"AllSoundOffEndsPedalledNotes",
                     {{0xB0, 0x40, 0x7F}, {0x90, 0x3C, 0x40}, {0xB0, 0x78, 0x00}},
                     {}},
        SoundingCase{
            "ResetControllersReleasesPedal",
            {{0xB0, 0x40, 0x7F}, {0x90, 0x3C, 0x40}, {0x80, 0x3C, 0x00}, {0xB0, 0x79, 0x00}},
            {}},
        SoundingCase{"OtherMessagesChangeNothing",
                     {{0x95, 0x30, 0x40}, {0xC5, 0x01}, {0xE5, 0x00, 0x40}, {0xF0, 0x7E, 0xF7}},
                     {{5, 0x30}}}),
    [](const auto& param) { return std::string(param.param.name); });

TEST(SystemMessageTest, AcceptsOnlyWholeSystemMessages) {
    using device::MessageCheck;
    // Length depends on the status: one data byte after 0xF1 and 0xF3, two after 0xF2, none after
    // 0xF6, and 0xF0 runs until 0xF7. NotAllowed covers a status byte among the data, even where
    // the length fits as in F2 10 80, and messages that do not belong here, such as the real-time
    // 0xF8 or a channel's note-on. An empty message is WrongLength, so the check cannot assume a
    // first byte.
    const std::vector<std::pair<Bytes, MessageCheck>> cases = {
        {{0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, MessageCheck::Complete},
        {{0xF0, 0xF7}, MessageCheck::Complete},
        {{0xF1, 0x10}, MessageCheck::Complete},
        {{0xF2, 0x10, 0x20}, MessageCheck::Complete},
        {{0xF3, 0x05}, MessageCheck::Complete},
        {{0xF6}, MessageCheck::Complete},
        {{}, MessageCheck::WrongLength},
        {{0xF0}, MessageCheck::WrongLength},
        {{0xF0, 0x7E, 0x7F}, MessageCheck::WrongLength},
        {{0xF2, 0x10}, MessageCheck::WrongLength},
        {{0xF6, 0x00}, MessageCheck::WrongLength},
        {{0xF0, 0x7E, 0xF0, 0xF7}, MessageCheck::NotAllowed},
        {{0xF2, 0x10, 0x80}, MessageCheck::NotAllowed},
        {{0xF8}, MessageCheck::NotAllowed},
        {{0xF4}, MessageCheck::NotAllowed},
        {{0x90, 0x3C, 0x40}, MessageCheck::NotAllowed},
    };
    for (const auto& [message, expected] : cases) {
        EXPECT_EQ(device::CheckSystemMessage(message), expected)
            << ::testing::PrintToString(message);
    }
}

struct StreamCase {
    const char* name;
    Bytes stream;
    std::vector<Bytes> messages;
};

class MidiStreamParserTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(MidiStreamParserTest, SplitsTheByteStreamIntoWholeMessages) {
    // One parser serves the whole stream, since running status and half-received messages have to
    // survive from one Feed to the next.
    device::MidiStreamParser parser;
    std::vector<Bytes> messages;
    for (uint8_t byte : GetParam().stream) {
        // A byte may complete no message or one; the span is copied at once so that the result
        // does not depend on the parser's buffer afterwards.
        parser.Feed(byte,
                    [&](std::span<const uint8_t> m) { messages.emplace_back(m.begin(), m.end()); });
    }
    EXPECT_EQ(messages, GetParam().messages);
}

// In RunningStatus the pair 3E 40 has no status of its own and takes over 0x90. A real-time byte
// is handed out immediately, so F8 precedes the note it interrupted. F6 cancels running status,
// which leaves the following 3E 40 without an owner and dropped.
INSTANTIATE_TEST_SUITE_P(
    Streams, MidiStreamParserTest,
    ::testing::Values(
        StreamCase{"RunningStatus",
                   {0x90, 0x3C, 0x40, 0x3E, 0x40},
                   {{0x90, 0x3C, 0x40}, {0x90, 0x3E, 0x40}}},
        StreamCase{"OneDataByteMessages", {0xC1, 0x05, 0x06}, {{0xC1, 0x05}, {0xC1, 0x06}}},
        StreamCase{
            "RealTimeInsideAMessage", {0x90, 0x3C, 0xF8, 0x40}, {{0xF8}, {0x90, 0x3C, 0x40}}},
        StreamCase{"SystemExclusive", {0xF0, 0x7E, 0x09, 0xF7}, {{0xF0, 0x7E, 0x09, 0xF7}}},
        StreamCase{
            "ExclusiveCutByStatusIsDropped", {0xF0, 0x7E, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}},
        StreamCase{"SystemCommonEndsRunningStatus",
                   {0x90, 0x3C, 0x40, 0xF6, 0x3E, 0x40},
                   {{0x90, 0x3C, 0x40}, {0xF6}}},
        StreamCase{
            "StrayDataIsIgnored", {0x3C, 0x40, 0xF7, 0x90, 0x3C, 0x40}, {{0x90, 0x3C, 0x40}}}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace devicetest

/*
 * Feeds hand-written track bytes through ReadVarLen and DecodeEvent and compares the outcome as
 * text. DecodeTrack puts the bytes in a slot, takes deltas and events in turn until the slot is
 * used up, and returns the lines a RecordingSink collected along with the parse messages. The
 * tables hold the tracks and the lines expected of them. The test owns the DecoderState, so
 * running status can be carried from one call to the next or cleared between them. The last test
 * works on the message buffer alone, its growth and the reuse of its storage.
 */
#include "song/event_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "smf/smf_bytes.h"
#include "tests/support/case_name.h"
#include "tests/support/parse_reports.h"

namespace {

using smf::Bytes;
using smf::operator+;

// Gives lower-case pairs with one space between them and none at the ends, such as "90 3c 64"; a
// length of zero gives an empty text. The expected lines in the tables depend on this exact form.
std::string Hex(const uint8_t* bytes, size_t length) {
    std::string text;
    // Room for the longest piece, a space and two digits, plus the terminating zero.
    char piece[4];
    for (size_t i = 0; i < length; ++i) {
        std::snprintf(piece, sizeof piece, i ? " %02x" : "%02x", bytes[i]);
        text += piece;
    }
    return text;
}

// Writes every decoded event as one line: "kind@tick bytes".
class RecordingSink : public song::EventSink {
  public:
    std::vector<std::string> events;

    // Three bytes are printed whatever the status, so a message with one data byte shows its
    // unused second one: program change C5 10 appears as "c5 10 00".
    void OnChannelMessage(uint64_t tick, uint8_t status, uint8_t data1, uint8_t data2) override {
        uint8_t bytes[3] = {status, data1, data2};
        Add("channel", tick, Hex(bytes, 3));
    }
    // Written in decimal, unlike the other kinds, so the tables can show 500000 and not its three
    // bytes.
    void OnTempo(uint64_t tick, uint32_t microseconds) override {
        Add("tempo", tick, std::to_string(microseconds));
    }
    void OnTimeSignature(uint64_t tick, uint8_t numerator, uint8_t power, uint8_t clocks) override {
        uint8_t bytes[3] = {numerator, power, clocks};
        Add("metre", tick, Hex(bytes, 3));
    }
    // The bytes are turned into text during the call, so the sink keeps no pointer to the message.
    void OnSystemExclusive(uint64_t tick, const uint8_t* message, size_t length) override {
        Add("sysex", tick, Hex(message, length));
    }

  private:
    void Add(const char* kind, uint64_t tick, const std::string& text) {
        events.push_back(std::string(kind) + "@" + std::to_string(tick) + " " + text);
    }
};

// The slot is filled from the bytes and otherwise left in its initial state, with reading starting
// at position 0.
song::TrackSlot SlotOf(const Bytes& data) {
    song::TrackSlot slot;
    slot.buffer = data;
    return slot;
}

struct Decoded {
    std::vector<std::string> events;
    std::string output;  // the parse messages
};

// Decodes a whole track as the merger does for one track alone: delta, event, delta, event...
// The tick of each event is the sum of the deltas before it.
Decoded DecodeTrack(song::DecoderState& state, const Bytes& data, int trackIndex = 0) {
    RecordingSink sink;
    song::TrackSlot slot = SlotOf(data);
    testsupport::CollectedParseReports reports;
    uint64_t tick = 0;
    uint32_t delta = 0;
    // A result of 0 means the first delta was cut by the end of the track; no event is decoded
    // then.
    if (song::ReadVarLen(slot, delta) > 0) {
        tick += delta;
        while (slot.Remaining() > 0) {
            song::DecodeEvent(state, slot, trackIndex, tick, sink);
            // This delta belongs to the next event, so it is added only after the current one is
            // decoded. In 00 90 3C 64 10 3E 64 the first note is at tick 0, and 0x10 moves the
            // second to tick 16. A cut delta returns 0 and uses up the slot, which ends the loop
            // with the tick unchanged.
            if (slot.Remaining() > 0 && song::ReadVarLen(slot, delta) > 0) tick += delta;
        }
    }
    return {sink.events, reports.Text()};
}

// --- Variable-length quantities -------------------------------------------------------------

struct VarLenCase {
    Bytes bytes;
    uint32_t value;
    // The number of bytes the quantity takes up, which is both the expected return value and the
    // expected position.
    int count;
};
void PrintTo(const VarLenCase& c, std::ostream* os) {
    *os << c.value;
}

class VariableLengthQuantity : public testing::TestWithParam<VarLenCase> {};

TEST_P(VariableLengthQuantity, ReadsTheValueAndCountsItsBytes) {
    // The extra byte has its top bit clear and belongs to no case. A reader that went one byte too
    // far would show it in the count and in the position.
    song::TrackSlot slot = SlotOf(GetParam().bytes + Bytes{0x55});
    uint32_t value = 0;
    EXPECT_EQ(song::ReadVarLen(slot, value), GetParam().count);
    EXPECT_EQ(value, GetParam().value);
    EXPECT_EQ(slot.position, static_cast<size_t>(GetParam().count));
}

// Each byte adds seven bits, high group first, and a set top bit means that another follows: 81 00
// is 1 * 128 + 0 = 128, and FF 7F is 127 * 128 + 127 = 16383. The five-byte case fills all 32 bits
// of the result.
INSTANTIATE_TEST_SUITE_P(Values, VariableLengthQuantity,
                         testing::Values(VarLenCase{{0x00}, 0, 1}, VarLenCase{{0x7F}, 127, 1},
                                         VarLenCase{{0x81, 0x00}, 128, 2},
                                         VarLenCase{{0xFF, 0x7F}, 16383, 2},
                                         VarLenCase{{0x81, 0x80, 0x80, 0x00}, 2097152, 4},
                                         VarLenCase{{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFF, 5}),
                         [](const testing::TestParamInfo<VarLenCase>& caseInfo) {
                             // The value alone makes up the test name, so two rows with the same
                             // value would clash.
                             return "Value" + std::to_string(caseInfo.param.value);
                         });

TEST(VariableLengthQuantity, StopsAtTheEndOfTheTrackAndSaysSo) {
    // Both bytes announce a successor that never comes. The result 0 cannot be mistaken for a
    // length, since a complete quantity takes at least one byte.
    song::TrackSlot slot = SlotOf({0x81, 0x80});
    uint32_t value = 0;
    EXPECT_EQ(song::ReadVarLen(slot, value), 0);
    EXPECT_EQ(slot.Remaining(), 0);
}

// --- Events ---------------------------------------------------------------------------------

using testsupport::PrintTo;

struct EventCase {
    const char* name;
    Bytes track;  // deltas and events
    std::vector<std::string> events;
    // The exact text of all messages, line breaks included; empty means that nothing may be
    // reported.
    std::string output;
};

class EventDecoding : public testing::TestWithParam<EventCase> {};

// Events and messages are compared whole, so one too many fails a case just as a missing one does.
TEST_P(EventDecoding, HandsTheEventsToTheSinkAndReportsWhatFitsNone) {
    song::DecoderState state;
    Decoded decoded = DecodeTrack(state, GetParam().track);
    EXPECT_EQ(decoded.events, GetParam().events);
    EXPECT_EQ(decoded.output, GetParam().output);
}

// Tempo bytes are read high byte first: 07 A1 20 is 7 * 65536 + 161 * 256 + 32 = 500000. The
// length after F0 does not count the F0 itself, which the sink nevertheless receives in front of
// the data. A message in packets is held until the packet ending in F7 and carries that packet's
// tick, here 0x10 = 16. After a stray byte decoding goes on with a delta: in 00 3C 00 90 3C 64 the
// 3C is reported, the 00 is read as a delta and the note still arrives.
INSTANTIATE_TEST_SUITE_P(
    Tracks, EventDecoding,
    testing::Values(
        EventCase{"NoteOnUnderRunningStatus",
                  {0x00, 0x90, 0x3C, 0x64, 0x10, 0x3E, 0x64},
                  {"channel@0 90 3c 64", "channel@16 90 3e 64"},
                  ""},
        EventCase{"ProgramChangeUnderRunningStatus",
                  {0x00, 0xC5, 0x10, 0x05, 0x11},
                  {"channel@0 c5 10 00", "channel@5 c5 11 00"},
                  ""},
        EventCase{
            "NoteOffKeepsItsReleaseVelocity", {0x00, 0x84, 0x40, 0x7F}, {"channel@0 84 40 7f"}, ""},
        EventCase{"EveryKindOfChannelMessage",
                  {0x00, 0xA1, 0x40, 0x20, 0x00, 0xB2, 0x07, 0x64, 0x00, 0xD3, 0x30, 0x00, 0xE4,
                   0x00, 0x40},
                  {"channel@0 a1 40 20", "channel@0 b2 07 64", "channel@0 d3 30 00",
                   "channel@0 e4 00 40"},
                  ""},
        EventCase{"DataByteWithNoStatusYet",
                  {0x00, 0x3C, 0x00, 0x90, 0x3C, 0x64},
                  {"channel@0 90 3c 64"},
                  "unexpected running status\nunexpected byte: 0x3c\n"},
        EventCase{"SystemStatusByteInATrack",
                  {0x00, 0xF2, 0x00, 0x90, 0x3C, 0x64},
                  {"channel@0 90 3c 64"},
                  "unexpected byte: 0xf2\n"},
        // After a meta event the running status is 0xFF: a data byte is reported alone.
        EventCase{"DataByteAfterMeta",
                  {0x00, 0x90, 0x3C, 0x64, 0x00, 0xFF, 0x2F, 0x00, 0x00, 0x3C, 0x00},
                  {"channel@0 90 3c 64"},
                  "unexpected byte: 0x3c\n"},
        EventCase{"DataByteWithTopBitSet", {0x00, 0x90, 0x3C, 0xC0}, {}, "unexpected byte: 0xc0\n"},
        EventCase{
            "TempoOf500000", {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}, {"tempo@0 500000"}, ""},
        EventCase{
            "TempoOf600000", {0x00, 0xFF, 0x51, 0x03, 0x09, 0x27, 0xC0}, {"tempo@0 600000"}, ""},
        EventCase{
            "TempoOf1000000", {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}, {"tempo@0 1000000"}, ""},
        EventCase{"TempoOfZeroIsIgnored", {0x00, 0xFF, 0x51, 0x03, 0x00, 0x00, 0x00}, {}, ""},
        EventCase{"ShortTempoIsIgnored", {0x00, 0xFF, 0x51, 0x02, 0x07, 0xA1}, {}, ""},
        EventCase{"TimeSignature",
                  {0x00, 0xFF, 0x58, 0x04, 0x04, 0x02, 0x18, 0x08},
                  {"metre@0 04 02 18"},
                  ""},
        EventCase{"ShortTimeSignatureIsIgnored", {0x00, 0xFF, 0x58, 0x02, 0x04, 0x02}, {}, ""},
        EventCase{"OtherMetaEventsDoNothing",
                  {0x00, 0xFF, 0x03, 0x03, 'P', 'n', 'o', 0x00, 0xFF, 0x59, 0x02, 0x00, 0x00, 0x00,
                   0xFF, 0x2F, 0x00},
                  {},
                  ""},
        EventCase{"CompleteSystemExclusive",
                  {0x00, 0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x64},
                  {"sysex@0 f0 7e 7f 09 01 f7", "channel@0 90 3c 64"},
                  ""},
        EventCase{"SystemExclusiveInPackets",
                  {0x00, 0xF0, 0x03, 0x43, 0x12, 0x00, 0x10, 0xF7, 0x02, 0x07, 0xF7},
                  {"sysex@16 f0 43 12 00 07 f7"},
                  ""},
        EventCase{"EscapedCompleteMessage",
                  {0x00, 0xF7, 0x03, 0xF0, 0x01, 0xF7},
                  {"sysex@0 f0 01 f7"},
                  ""},
        EventCase{"EscapedOtherBytesAreNotSent", {0x00, 0xF7, 0x02, 0xF3, 0x01}, {}, ""},
        // A status byte inside a message: a line of its own, the message is not sent, the
        // events after it are.
        EventCase{"SystemExclusiveHoldingAStatusByte",
                  {0x00, 0xF0, 0x04, 0x7E, 0x90, 0x01, 0xF7, 0x00, 0x90, 0x3C, 0x64},
                  {"channel@0 90 3c 64"},
                  "status byte in system-exclusive message: 0x90\n"},
        EventCase{"SystemExclusiveHoldingAnEarlyEnd",
                  {0x00, 0xF0, 0x04, 0x01, 0xF7, 0x02, 0xF7},
                  {},
                  "status byte in system-exclusive message: 0xf7\n"},
        EventCase{"SystemExclusiveHoldingARealTimeByte",
                  {0x00, 0xF0, 0x03, 0x01, 0xF8, 0xF7},
                  {},
                  "status byte in system-exclusive message: 0xf8\n"},
        EventCase{"StatusByteInALaterPacket",
                  {0x00, 0xF0, 0x02, 0x43, 0x12, 0x10, 0xF7, 0x02, 0xB0, 0xF7},
                  {},
                  "status byte in system-exclusive message: 0xb0\n"},
        EventCase{"EscapedMessageHoldingAStatusByte",
                  {0x00, 0xF7, 0x04, 0xF0, 0xC0, 0x01, 0xF7},
                  {},
                  "status byte in system-exclusive message: 0xc0\n"},
        // Events cut by the end of the track are dropped.
        EventCase{"NoteCutAfterItsStatus", {0x00, 0x90, 0x3C}, {}, ""},
        EventCase{"MetaLongerThanTheTrack", {0x00, 0xFF, 0x51, 0x7F, 0x07, 0xA1, 0x20}, {}, ""},
        EventCase{"MetaLengthCut", {0x00, 0xFF, 0x51, 0x83}, {}, ""},
        EventCase{"SystemExclusiveCut", {0x00, 0xF0, 0x05, 0x7E, 0x7F}, {}, ""}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(EventDecoding, KeepsRunningStatusPerTrackIndex) {
    song::DecoderState state;
    DecodeTrack(state, {0x00, 0x93, 0x3C, 0x64}, 2);
    // Index 3 has had no status, so 3C is reported and the 00 behind it is taken for a delta. The
    // same bytes under index 2 complete a note with the status 93 left by the first call.
    Decoded other = DecodeTrack(state, {0x00, 0x3C, 0x00}, 3);
    Decoded same = DecodeTrack(state, {0x00, 0x3C, 0x00}, 2);
    EXPECT_TRUE(other.events.empty());
    EXPECT_EQ(other.output, "unexpected running status\nunexpected byte: 0x3c\n");
    EXPECT_EQ(same.events, (std::vector<std::string>{"channel@0 93 3c 00"}));
}

TEST(EventDecoding, StartsAFreshSongWithNoRunningStatus) {
    song::DecoderState state;
    DecodeTrack(state, {0x00, 0x93, 0x3C, 0x64});
    // Without the reset, the 93 of the previous track would still apply and 3C 00 would decode as
    // a note.
    song::ResetDecoderState(state);
    EXPECT_EQ(DecodeTrack(state, {0x00, 0x3C, 0x00}).output,
              "unexpected running status\nunexpected byte: 0x3c\n");
}

// --- The message buffer ---------------------------------------------------------------------

TEST(MessageBufferGrowth, GrowsInStepsOf128AndKeepsItsStorageForShorterEvents) {
    song::MessageBuffer buffer;
    song::AppendMessageByte(buffer, 0);
    EXPECT_EQ(buffer.capacity, 128u);
    for (int i = 1; i < 128; ++i) song::AppendMessageByte(buffer, static_cast<uint8_t>(i));
    EXPECT_EQ(buffer.capacity, 128u);
    // The 129th byte is the first that does not fit, so the capacity grows by one more step and
    // the earlier bytes have to move along, which the loop below checks.
    song::AppendMessageByte(buffer, 128);
    EXPECT_EQ(buffer.capacity, 256u);
    for (size_t i = 0; i < 129; ++i) EXPECT_EQ(buffer.storage[i], static_cast<uint8_t>(i));
    // Taken after the last growth, since growing may move the storage. The reset sets the length
    // back but keeps the block, so the next byte lands at the same address.
    const uint8_t* storage = buffer.storage.get();
    song::ResetMessage(buffer);
    song::AppendMessageByte(buffer, 9);
    EXPECT_EQ(buffer.storage.get(), storage);
    EXPECT_EQ(buffer.length, 1u);
}

}  // namespace

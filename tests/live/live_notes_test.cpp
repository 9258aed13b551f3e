// What a hand-played message does on its way: into the device's lane, the keys held live, the
// listener, in one order; and what it refuses.
#include "live/live_notes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "mpu/event_queue.h"
#include "mpu/immediate_lane.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Listener : public live::LiveListener {
  public:
    void Heard(std::span<const uint8_t> message, live::LiveSource source) override {
        messages.emplace_back(message.begin(), message.end());
        sources.push_back(source);
    }
    std::vector<Bytes> messages;
    std::vector<live::LiveSource> sources;
};

// What the output thread takes from the lane, a system-exclusive message with its bytes from the
// pool, which is freed as the output thread frees it once sent.
std::vector<Bytes> Lane(mpu::EventQueue& queue) {
    std::vector<Bytes> taken;
    mpu::ImmediateMessage message;
    while (mpu::TakeImmediate(queue.lane, message)) {
        if (message.sysexLength != 0) {
            const uint8_t* first = queue.lane.sysexPool + message.sysexStart;
            taken.emplace_back(first, first + message.sysexLength);
            mpu::FreeImmediateSystemExclusive(queue.lane, message);
        } else {
            taken.emplace_back(message.bytes, message.bytes + message.count);
        }
    }
    return taken;
}

Bytes SystemExclusive(size_t length, uint8_t fill) {
    Bytes message(length, fill);
    message.front() = 0xF0;
    message.back() = 0xF7;
    return message;
}

TEST(LiveNotes, SendsEachChannelMessageToTheLaneAndTellsTheListenerInOrder) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    auto heard = std::make_shared<Listener>();
    notes.SetListener(heard);
    const std::vector<Bytes> played = {
        {0xC2, 0x05}, {0x92, 60, 100}, {0xB2, 64, 127}, {0xE2, 0, 0x50}, {0x82, 60, 0}};
    for (const Bytes& message : played)
        EXPECT_TRUE(notes.Play(message, live::LiveSource::MidiInput));
    EXPECT_EQ(Lane(queue), played);
    EXPECT_EQ(heard->messages, played);
    EXPECT_EQ(heard->sources.front(), live::LiveSource::MidiInput);
}

TEST(LiveNotes, RefusesWhatIsNoWholeChannelMessageAndPlaysNothingWithoutADevice) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    for (const Bytes& message :
         std::vector<Bytes>{{}, {0x90, 60}, {0xC0, 1, 2}, {0xF8}, {0x3C, 1, 2}, {0xF0, 0x7E, 0xF7}})
        EXPECT_FALSE(notes.Play(message, live::LiveSource::Mouse)) << message.size();
    notes.SetQueue(nullptr);
    EXPECT_FALSE(notes.Play(Bytes{0x90, 60, 100}, live::LiveSource::Mouse));
    EXPECT_TRUE(Lane(queue).empty());
}

TEST(LiveNotes, AKeyHeldByTwoSourcesIsHeldUntilBothLetGoAndAChangeOfDeviceLetsGoOfAll) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    notes.Play(Bytes{0x90, 60, 100}, live::LiveSource::Mouse);
    notes.Play(Bytes{0x90, 60, 90}, live::LiveSource::MidiInput);
    notes.Play(Bytes{0x91, 62, 90}, live::LiveSource::ComputerKeys);
    notes.Play(Bytes{0x80, 60, 0}, live::LiveSource::Mouse);
    EXPECT_TRUE(notes.Keys().Held(0, 60));
    notes.Play(Bytes{0x90, 60, 0}, live::LiveSource::MidiInput);  // a note-on of velocity 0 ends it
    EXPECT_FALSE(notes.Keys().Held(0, 60));
    EXPECT_TRUE(notes.Keys().Held(1, 62));
    mpu::EventQueue other;
    notes.SetQueue(&other);
    EXPECT_FALSE(notes.Keys().Held(1, 62));
}

// A source that strikes a held key again still holds it once: its one note-off lets go, as the
// synthesizer ends the note there (the screen keyboard under its hold sends two note-ons and one
// note-off). The watcher hears every change of the held keys, and only those.
TEST(LiveNotes, ASourceHoldsAKeyOnceAndTheWatcherHearsEachChangeOfTheHeldKeys) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    int changes = 0;
    notes.SetKeysChanged([&changes] { ++changes; });
    struct Step {
        Bytes message;
        live::LiveSource source;
        bool held;  // channel 1, key 60, afterwards
        int changes;
    };
    const Step steps[] = {
        {{0x90, 60, 100}, live::LiveSource::Mouse, true, 1},
        {{0x90, 60, 100}, live::LiveSource::Mouse, true, 1},  // struck again: no change
        {{0x90, 60, 0}, live::LiveSource::Mouse, false, 2},   // one note-off lets go
        {{0xC0, 5}, live::LiveSource::Mouse, false, 2},       // no note: no change
        {{0x90, 60, 100}, live::LiveSource::Mouse, true, 3},
        {{0x90, 60, 80}, live::LiveSource::ComputerKeys, true, 4},
        {{0x80, 60, 0}, live::LiveSource::Mouse, true, 5},  // the computer keys hold on
        {{0x80, 60, 0}, live::LiveSource::Mouse, true, 5},  // the mouse let go already
        {{0x80, 60, 0}, live::LiveSource::ComputerKeys, false, 6},
    };
    for (const Step& step : steps) {
        notes.Play(step.message, step.source);
        EXPECT_EQ(notes.Keys().Held(0, 60), step.held) << changes;
        EXPECT_EQ(changes, step.changes);
    }
    notes.SetQueue(nullptr);
    EXPECT_EQ(changes, 7) << "a change of device lets go of all";
    notes.SetKeysChanged(nullptr);
    notes.SetQueue(&queue);
    notes.Play(Bytes{0x90, 61, 1}, live::LiveSource::MidiInput);
    EXPECT_EQ(changes, 7) << "an emptied watcher hears nothing";
}

TEST(LiveNotes, SystemExclusiveTakesTheLaneInOrderWithTheNotesAndTheListenerDoesNotHearIt) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    auto heard = std::make_shared<Listener>();
    notes.SetListener(heard);
    const Bytes reset = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    EXPECT_TRUE(notes.Play(Bytes{0x90, 60, 100}, live::LiveSource::MidiInput));
    EXPECT_TRUE(notes.PlaySystemExclusive(reset, live::LiveSource::MidiInput));
    EXPECT_TRUE(notes.Play(Bytes{0x80, 60, 0}, live::LiveSource::MidiInput));
    EXPECT_EQ(Lane(queue), (std::vector<Bytes>{{0x90, 60, 100}, reset, {0x80, 60, 0}}));
    EXPECT_EQ(heard->messages, (std::vector<Bytes>{{0x90, 60, 100}, {0x80, 60, 0}}));
}

TEST(LiveNotes, RefusesWhatIsNoWholeSystemExclusiveMessageOrFindsNoRoom) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    for (const Bytes& message :
         std::vector<Bytes>{{},
                            {0xF0},
                            {0xF0, 0x7E},
                            {0x90, 60, 100},
                            {0x7E, 0xF7},
                            SystemExclusive(mpu::ImmediateSysexPoolSize + 1, 0x11)})
        EXPECT_FALSE(notes.PlaySystemExclusive(message, live::LiveSource::MidiInput))
            << message.size();
    // Messages not yet sent keep their room: one more than the pool holds is refused.
    const Bytes half = SystemExclusive(mpu::ImmediateSysexPoolSize / 2, 0x22);
    EXPECT_TRUE(notes.PlaySystemExclusive(half, live::LiveSource::MidiInput));
    EXPECT_TRUE(notes.PlaySystemExclusive(half, live::LiveSource::MidiInput));
    EXPECT_FALSE(notes.PlaySystemExclusive(Bytes{0xF0, 1, 0xF7}, live::LiveSource::MidiInput));
    EXPECT_EQ(Lane(queue), (std::vector<Bytes>{half, half}));
    notes.SetQueue(nullptr);
    EXPECT_FALSE(notes.PlaySystemExclusive(Bytes{0xF0, 1, 0xF7}, live::LiveSource::MidiInput));
}

// Messages of a length that does not divide the pool: each in turn meets the pool's end, and
// each comes out whole, in one piece, however often the pool has gone round.
TEST(LiveNotes, SystemExclusiveComesOutWholeAsThePoolGoesRound) {
    mpu::EventQueue queue;
    live::LiveNotes notes(&queue);
    constexpr size_t LENGTH = mpu::ImmediateSysexPoolSize / 3 + 7;
    for (uint8_t round = 0; round < 12; ++round) {
        const Bytes first = SystemExclusive(LENGTH, round);
        const Bytes second = SystemExclusive(LENGTH / 2, static_cast<uint8_t>(round + 64));
        ASSERT_TRUE(notes.PlaySystemExclusive(first, live::LiveSource::MidiInput)) << int(round);
        ASSERT_TRUE(notes.PlaySystemExclusive(second, live::LiveSource::MidiInput)) << int(round);
        EXPECT_EQ(Lane(queue), (std::vector<Bytes>{first, second})) << int(round);
    }
}

}  // namespace

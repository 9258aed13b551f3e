// A MIDI keyboard played through the window's JACK input, simulated by a JACK client of the
// test's own on the test's dummy server: what reaches the software MPU-401, on which channel,
// what is left out, and the one JACK client the input shares with the JACK output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "inputs/midi_input.h"
#include "live/live_notes.h"
#include "outputs/jack_output.h"
#include "tests/inputs/jack_keyboard_rig.h"
#include "tests/support/jack_midi_sink.h"
#include "tests/support/jack_midi_source.h"
#include "tests/support/software_output.h"
#include "tests/support/wait_until.h"

namespace {

using inputstest::Bytes;
using inputstest::UniqueName;
using JackInputTest = inputstest::JackKeyboardRig;

std::string ClientOf(const std::string& port) {
    return port.substr(0, port.find(':'));
}

TEST_F(JackInputTest, NotesReachTheDeviceOnTheKeyboardsOwnChannelOrOnTheChosenOne) {
    struct Case {
        int channel;
        std::vector<Bytes> heard;
    };
    const std::vector<Bytes> played = {
        {0x93, 60, 100}, {0xB3, 64, 127}, {0xE3, 0, 0x50}, {0xC3, 12}, {0x83, 60, 0}};
    for (const Case& c :
         {Case{inputs::OWN_CHANNEL, played},
          Case{9,
               {{0x99, 60, 100}, {0xB9, 64, 127}, {0xE9, 0, 0x50}, {0xC9, 12}, {0x89, 60, 0}}}}) {
        output->Heard().Clear();
        input->Routing().channel = c.channel;
        ASSERT_TRUE(PlayToHear(played, c.heard.back())) << c.channel;
        EXPECT_EQ(Heard(), c.heard) << c.channel;
        EXPECT_FALSE(notes.Keys().Held(3, 60));
    }
}

TEST_F(JackInputTest, SystemExclusiveIsPassedOnOnlyWhenChosenAndInItsPlace) {
    const Bytes reset = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    for (const bool pass : {true, false}) {
        output->Heard().Clear();
        input->Routing().passSystemExclusive = pass;
        const Bytes after = {0x90, 64, static_cast<uint8_t>(pass ? 1 : 2)};
        ASSERT_TRUE(PlayToHear({{0x90, 62, 90}, reset, after}, after)) << pass;
        const std::vector<Bytes> expected = pass ? std::vector<Bytes>{{0x90, 62, 90}, reset, after}
                                                 : std::vector<Bytes>{{0x90, 62, 90}, after};
        EXPECT_EQ(Heard(), expected) << pass;
    }
}

TEST_F(JackInputTest, ClockAndOtherRealTimeBytesAndSystemCommonAreIgnored) {
    // A system common message's data bytes after a note are no note of its running status.
    ASSERT_TRUE(PlayToHear({{0x95, 72, 64},
                            {0xFA},
                            {0xF8},
                            {0xF8},
                            {0xFE},
                            {0xF2, 60, 8},
                            {0xF1, 0x21},
                            {0xF3, 61},
                            {0xF6},
                            {0xFC},
                            {0xFF},
                            {0x85, 72, 0}},
                           {0x85, 72, 0}));
    EXPECT_EQ(Heard(), (std::vector<Bytes>{{0x95, 72, 64}, {0x85, 72, 0}}));
}

// The output's port and the input's are on one client, whichever opened first, and the input
// keeps playing while the output is closed and opened again (a change of output).
TEST_F(JackInputTest, TheInputSharesTheOutputsClientAndOutlivesTheOutput) {
    testsupport::JackMidiSink synth(UniqueName("synth"));
    ASSERT_TRUE(synth.Ready());
    const std::string inputPort = input->PortName();
    EXPECT_TRUE(inputPort.starts_with("Quenbry MPU401")) << inputPort;
    EXPECT_TRUE(inputPort.ends_with(":in")) << inputPort;
    for (int round = 0; round < 2; ++round) {
        bool running = false;
        std::unique_ptr<device::MidiOutput> jackOutput =
            device::OpenJackOutput(UniqueName("synth"), &running);
        ASSERT_NE(jackOutput, nullptr) << round;
        // JACK shows a new connection to its clients from its next cycle on.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !synth.Connections().empty(); }));
        EXPECT_EQ(synth.Connections(), std::vector<std::string>{ClientOf(inputPort) + ":out"})
            << round;
        jackOutput.reset();
        EXPECT_EQ(input->PortName(), inputPort) << round;
        const Bytes note = {0x90, 50, static_cast<uint8_t>(10 + round)};
        ASSERT_TRUE(PlayToHear({note}, note)) << round;
    }
}

// The other way round: an output opened first keeps its port when the input comes and goes.
TEST(JackClientSharing, AnOutputOpenedFirstTakesTheInputOnItsClient) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    testsupport::JackMidiSink synth(UniqueName("first-synth"));
    ASSERT_TRUE(synth.Ready());
    bool running = false;
    std::unique_ptr<device::MidiOutput> jackOutput =
        device::OpenJackOutput(UniqueName("first-synth"), &running);
    ASSERT_NE(jackOutput, nullptr);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !synth.Connections().empty(); }));
    const std::vector<std::string> connected = synth.Connections();
    ASSERT_EQ(connected.size(), 1u);
    live::LiveNotes notes;
    for (int round = 0; round < 2; ++round) {
        std::unique_ptr<inputs::MidiInput> input = inputs::OpenJackMidiInput(notes);
        ASSERT_NE(input, nullptr);
        EXPECT_EQ(input->PortName(), ClientOf(connected.front()) + ":in") << round;
    }
    EXPECT_EQ(synth.Connections(), connected);
}

}  // namespace

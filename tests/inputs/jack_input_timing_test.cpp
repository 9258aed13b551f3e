// How soon a note from a MIDI keyboard is at the device: the keyboard, a JACK client of the
// test's own, notes on the device's clock when its event went out in a cycle; the input takes it
// in the same cycle, and the device's clock stamps it when the device sends it.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/inputs/jack_keyboard_rig.h"

namespace {

using inputstest::Bytes;
using JackInputTiming = inputstest::JackKeyboardRig;

// Within a millisecond of its arrival; a few wake-ups of a loaded machine may take longer, but
// never most, and none for long.
TEST_F(JackInputTiming, NotesAreAtTheDeviceWithinAMillisecondOfTheirArrival) {
    constexpr int NOTES = 60;
    std::vector<double> delays;
    const size_t sentBefore = keyboard->SentCount();  // the probes
    for (int i = 0; i < NOTES; ++i) {
        // Each a message of its own: a note and its release, each with a velocity of its own.
        const Bytes note = {static_cast<uint8_t>(i % 2 == 0 ? 0x90 : 0x80), 60,
                            static_cast<uint8_t>(1 + i)};
        const size_t heardBefore = output->Heard().Count();
        keyboard->Send({note});
        ASSERT_TRUE(WaitToHear(note)) << i;
        const size_t sent = sentBefore + static_cast<size_t>(i);
        ASSERT_TRUE(keyboard->WaitUntilSent(sent + 1, testsupport::WaitLimit));
        const std::vector<testsupport::TimedMidiMessage> heard = output->Heard().Messages();
        const auto at =
            std::find_if(heard.begin() + static_cast<long>(heardBefore), heard.end(),
                         [&](const testsupport::TimedMidiMessage& m) { return m.bytes == note; });
        ASSERT_NE(at, heard.end()) << i;
        delays.push_back(at->at - keyboard->SentAt(sent));
    }
    std::sort(delays.begin(), delays.end());
    EXPECT_GE(delays.front(), 0.0);
    EXPECT_LE(delays[delays.size() / 2], 0.001) << "the median";
    EXPECT_LE(delays[delays.size() * 9 / 10], 0.001) << "nine in ten";
    EXPECT_LE(delays.back(), 0.010) << "the slowest";
}

}  // namespace

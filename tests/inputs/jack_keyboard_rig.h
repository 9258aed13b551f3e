// A MIDI keyboard simulated by a JACK client of the test's own, connected to the window's JACK
// input, which plays through LiveNotes into the software MPU-401 on the real clock.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "inputs/midi_input.h"
#include "live/live_notes.h"
#include "tests/support/jack_midi_source.h"
#include "tests/support/software_output.h"
#include "tests/support/wait_until.h"

namespace inputstest {

using Bytes = std::vector<uint8_t>;

// A JACK client name no other test process uses.
inline std::string UniqueName(const std::string& what) {
    return "quenbry-test-" + what + "-" + std::to_string(getpid());
}

class JackKeyboardRig : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
        ASSERT_TRUE(output->Opened());
        notes.SetQueue(&output->Queue());
        input = inputs::OpenJackMidiInput(notes);
        ASSERT_NE(input, nullptr);
        keyboard =
            std::make_unique<testsupport::JackMidiSource>(UniqueName("keyboard"), &output->Clock());
        ASSERT_TRUE(keyboard->Ready());
        ASSERT_TRUE(input->Connect({"jack", keyboard->PortName()}));
        ASSERT_TRUE(keyboard->OpenTheWay([this](uint8_t probe) {
            for (const testsupport::TimedMidiMessage& message : output->Heard().Messages())
                if (testsupport::JackMidiSource::IsProbe(message.bytes) &&
                    message.bytes[2] == probe)
                    return true;
            return false;
        }));
    }
    void TearDown() override {
        input.reset();  // before the notes it plays through
        notes.SetQueue(nullptr);
    }

    // The channel messages and system exclusive the device has sent, but the probes that opened
    // the way. After events went again (JACK lost some in an xrun) each message counts once, at
    // its first arrival: those that had arrived before came again.
    std::vector<Bytes> Heard() const {
        std::vector<Bytes> heard;
        for (const testsupport::TimedMidiMessage& message : output->Heard().Messages()) {
            if (testsupport::JackMidiSource::IsProbe(message.bytes)) continue;
            if (resent_ && std::find(heard.begin(), heard.end(), message.bytes) != heard.end())
                continue;
            heard.push_back(message.bytes);
        }
        return heard;
    }
    bool WaitToHear(const Bytes& message) const {
        return testsupport::WaitUntil([&] {
            const std::vector<Bytes> heard = Heard();
            return std::find(heard.begin(), heard.end(), message) != heard.end();
        });
    }
    // The keyboard plays events until the device has sent last.
    bool PlayToHear(const std::vector<Bytes>& events, const Bytes& last) {
        const int xrunsBefore = keyboard->Xruns();
        const bool arrived = keyboard->SendUntilArrived(events, [&] {
            const std::vector<Bytes> heard = Heard();
            return std::find(heard.begin(), heard.end(), last) != heard.end();
        });
        resent_ = resent_ || keyboard->Xruns() != xrunsBefore;
        return arrived;
    }

    std::unique_ptr<testsupport::SoftwareOutput> output =
        std::make_unique<testsupport::SoftwareOutput>(testsupport::ClockKind::Real);
    live::LiveNotes notes;
    std::unique_ptr<inputs::MidiInput> input;
    std::unique_ptr<testsupport::JackMidiSource> keyboard;
    bool resent_ = false;
};

}  // namespace inputstest

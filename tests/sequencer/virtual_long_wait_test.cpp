// Waits of days in virtual time: a song whose events lie 0x0FFFFFFF ticks apart (the longest
// delta a file may hold) plays through the sequencer, the event queue, the output thread and the
// software MPU-401 on its virtual clock in a handful of device exchanges, not one per 240 clocks
// of the wait, and every note after a wait plays at its exact song time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "device/device_clock.h"
#include "device/midi_output.h"
#include "device/software_mpu401.h"
#include "device/software_mpu401_device.h"
#include "outputs/midi_outputs.h"
#include "platform/char_device.h"
#include "protocol/mpu401_protocol.h"
#include "sequencer/playback_stack.h"
#include "sequencer/user_messages.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/message_recorder.h"
#include "tests/support/note_messages.h"
#include "tests/support/posted_messages.h"

namespace {

using smf::Bytes;
using smf::operator+;
using namespace std::chrono_literals;

constexpr uint32_t kDays = 0x0FFFFFFF;   // ticks: 16 days at 96 ticks per quarter, 120 bpm
constexpr int kDivision = 96;            // the device counts 96 clocks per quarter: tick = clock
constexpr double kTicksPerSecond = 192;  // 120 beats per minute

// The software MPU-401, counting every call the host makes to it.
class CountedDevice final : public platform::CharDevice {
  public:
    CountedDevice(std::unique_ptr<platform::CharDevice> inner,
                  std::shared_ptr<std::atomic<int>> calls)
        : inner_(std::move(inner)), calls_(std::move(calls)) {}
    uint32_t Control(uint32_t category, uint32_t function, void* parameter, uint32_t parameterMax,
                     uint32_t* parameterLength, void* data, uint32_t dataMax,
                     uint32_t* dataLength) override {
        ++*calls_;
        return inner_->Control(category, function, parameter, parameterMax, parameterLength, data,
                               dataMax, dataLength);
    }
    uint32_t Read(void* buffer, uint32_t count, uint32_t* transferred) override {
        ++*calls_;
        return inner_->Read(buffer, count, transferred);
    }
    uint32_t Write(const void* buffer, uint32_t count, uint32_t* transferred) override {
        ++*calls_;
        return inner_->Write(buffer, count, transferred);
    }
    void Interrupt() override { inner_->Interrupt(); }
    void Wake() override { inner_->Wake(); }

  private:
    std::unique_ptr<platform::CharDevice> inner_;
    std::shared_ptr<std::atomic<int>> calls_;
};

struct TrackWriter {
    Bytes data;
    uint64_t tick = 0;
    void At(uint64_t at, const Bytes& event) {
        while (at - tick > kDays) {  // a wait longer than one delta: an empty text event between
            data = data + smf::VarLen(kDays) + Bytes{0xFF, 0x01, 0x00};
            tick += kDays;
        }
        data = data + smf::VarLen(static_cast<uint32_t>(at - tick)) + event;
        tick = at;
    }
    Bytes Ended() const { return data + Bytes{0x00, 0xFF, 0x2F, 0x00}; }
};

struct PlayedNote {
    uint64_t tick;
    Bytes bytes;  // as the device plays it: a note-off is a note-on with velocity 0
};

class VirtualLongWait : public testing::Test {
  protected:
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    std::shared_ptr<std::atomic<int>> deviceCalls = std::make_shared<std::atomic<int>>(0);
    testsupport::PostedMessages posted;  // outlives the stack, whose workers post to it
    std::unique_ptr<sequencer::PlaybackStack> stack;
    std::unique_ptr<song::SongFile> file;

    void SetUp() override {
        auto observerOutput = observer;
        auto calls = deviceCalls;
        platform::InstallDevice(mpu::MPU_DEVICE_NAME,
                                [observerOutput, calls]() -> std::unique_ptr<platform::CharDevice> {
                                    device::DeviceOptions options;
                                    options.output.kind = device::OutputKind::None;
                                    options.observer = observerOutput;
                                    std::string error;
                                    std::unique_ptr<device::MidiOutput> output =
                                        device::OpenMidiOutputs(options, &error);
                                    if (!output) {
                                        std::fprintf(stderr, "%s\n", error.c_str());
                                        return nullptr;
                                    }
                                    auto inner = std::make_unique<device::SoftwareMpu401>(
                                        std::make_shared<device::VirtualClock>(),
                                        std::move(output));
                                    return std::make_unique<CountedDevice>(std::move(inner), calls);
                                });
        stack = sequencer::OpenPlaybackStack(posted.Poster());
        ASSERT_NE(stack, nullptr);
    }
    void TearDown() override { stack.reset(); }

    // The note messages the device played.
    std::vector<testsupport::TimedMidiMessage> Notes() const {
        return testsupport::NoteMessages(*observer);
    }
};

TEST_F(VirtualLongWait, ASongOfDaysPlaysInAFewExchangesWithEveryNoteAfterAWaitOnItsTime) {
    // Three waits of 0x0FFFFFFF ticks, then notes on all three tracks at once, then a last
    // wait of nearly as long. Each track's events in merge order (by tick, then by track).
    TrackWriter first, second, third;
    std::vector<PlayedNote> expected;
    auto note = [&expected](TrackWriter& track, uint64_t tick, uint8_t channel, uint8_t key,
                            bool on) {
        track.At(tick, {static_cast<uint8_t>((on ? 0x90 : 0x80) | channel), key, 100});
        expected.push_back(
            {tick,
             {static_cast<uint8_t>(0x90 | channel), key, static_cast<uint8_t>(on ? 100 : 0)}});
    };
    const uint64_t gap = kDays;
    note(first, 0, 0, 60, true);
    note(first, gap, 0, 60, false);
    note(first, 3 * gap, 0, 62, true);
    note(second, 3 * gap, 1, 64, true);
    note(third, 3 * gap, 2, 67, true);
    note(second, 3 * gap + 48, 1, 64, false);
    note(first, 3 * gap + 96, 0, 62, false);
    note(third, 3 * gap + 96, 2, 67, false);
    note(second, 4 * gap + 48, 1, 65, true);
    note(second, 4 * gap + 49, 1, 65, false);
    file = song::SongFile::FromBytes(
        smf::File(smf::Header(1, 3, kDivision), {first.Ended(), second.Ended(), third.Ended()}));
    sequencer::SetSongFile(*stack->sequencer, file.get());

    const int callsBefore = deviceCalls->load();
    sequencer::PlayCommand(*stack->sequencer);
    const bool ended = posted.WaitFor(sequencer::UM_PLAYBACK_ENDED, 1, 20s);
    // Each wait is one exchange at most, each note a request and its answer, and the song's start
    // and end a few commands: far from the 4.5 million a 0xF8 per request would take.
    EXPECT_LT(deviceCalls->load() - callsBefore, 200);
    ASSERT_TRUE(ended);
    const std::vector<testsupport::TimedMidiMessage> played = Notes();
    ASSERT_EQ(played.size(), expected.size());
    const double start = played[0].seconds;
    for (size_t i = 0; i < played.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(played[i].bytes, expected[i].bytes);
        // Exact to the microsecond the capture file shows.
        EXPECT_NEAR(played[i].seconds - start,
                    static_cast<double>(expected[i].tick) / kTicksPerSecond, 1e-6);
    }
}

}  // namespace

// The port output reaches another JACK client with the right messages in the right order. Needs a
// JACK server (scripts/test.sh starts one on the dummy backend); skipped without one.
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "device_host.h"
#include "midi/midi_bytes.h"
#include "outputs/jack_output.h"
#include "outputs/jack_schedule.h"
#include "protocol/mpu401_protocol.h"
#include "tests/support/case_name.h"
#include "tests/support/jack_midi_sink.h"

namespace devicetest {
namespace {

using testsupport::JackMidiSink;
using testsupport::PrintTo;

// Every message the device sends, with JACK's clock's reading when it came minus its hand-over
// time: over where device time 0 lies on JACK's clock by how long the message took from the
// hand-over to here, so the smallest of them places device time on JACK's clock.
class JackClockObserver : public device::MidiOutput {
  public:
    struct Message {
        Bytes bytes;
        double seconds;
        double sentSeconds;
        double jackMinusSent;
    };
    void Send(const device::OutgoingMessage& message) override {
        const double now = static_cast<double>(jack_get_time()) * 1e-6;
        std::lock_guard<std::mutex> lock(mutex_);
        messages_.push_back({Bytes(message.bytes.begin(), message.bytes.end()), message.seconds,
                             message.sentSeconds, now - message.sentSeconds});
    }
    std::vector<Message> Messages() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return messages_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Message> messages_;
};

const std::vector<Bytes> SENT = {{0xC0, 0x13},
                                 {0x90, 0x3C, 0x64},
                                 {0xB0, 0x40, 0x7F},
                                 {0x80, 0x3C, 0x00},
                                 {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
                                 {0xE0, 0x00, 0x40}};

// Plays SENT through a device whose output is port:sinkName, then closes it.
void PlayThroughPort(const std::string& sinkName) {
    VirtualSetup setup;
    DeviceHost host(setup.Options("port:" + sinkName));
    ASSERT_TRUE(host.Opened());
    host.Start();
    EXPECT_EQ(host.Answer({0x00, 0xC0, 0x13}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x90, 0x3C, 0x64}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0xB0, 0x40, 0x7F}), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0x80, 0x3C, 0x00}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
    EXPECT_EQ(host.PausedCommand(mpu::MPU_CMD_WANT_TO_SEND_SYSTEM, SENT[4]), 0u);
    EXPECT_EQ(host.Answer({0x0A, 0xE0, 0x00, 0x40}), 0u);
    ASSERT_TRUE(host.WaitForRequest());
}

// Whether every message in received was sent, and those that arrived for the first time came in
// the order sent.
bool InOrderOfSending(const std::vector<Bytes>& received, const std::vector<Bytes>& sent) {
    size_t next = 0;
    for (const Bytes& message : received) {
        const auto earlier = sent.begin() + static_cast<std::ptrdiff_t>(next);
        if (std::find(sent.begin(), earlier, message) != earlier) continue;  // again
        const auto found = std::find(earlier, sent.end(), message);
        if (found == sent.end()) return false;
        next = static_cast<size_t>(found - sent.begin()) + 1;
    }
    return true;
}

// A channel message of its status's length, or a whole system-exclusive message.
bool OfItsLength(const Bytes& message) {
    if (message.empty()) return false;
    if (message.front() == midi::STATUS_SYSTEM_EXCLUSIVE)
        return message.back() == midi::STATUS_SYSTEM_EXCLUSIVE_END;
    return static_cast<int>(message.size()) == 1 + midi::ChannelDataLength(message.front());
}

std::string Hex(const std::vector<Bytes>& messages) {
    std::string text;
    char digits[4];
    for (const Bytes& message : messages) {
        for (const uint8_t byte : message) {
            std::snprintf(digits, sizeof digits, "%02X", byte);
            text += digits;
        }
        text += ' ';
    }
    return text;
}

TEST(JackPortTest, PortOutputDeliversTheMessagesInOrderToAnotherJackClient) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    std::vector<Bytes> expected = SENT;
    expected.push_back({0xB0, 0x40, 0x00});  // closing releases the pedal
    const std::string sinkName = "quenbry-device-sink-" + std::to_string(getpid());
    JackMidiSink sink(sinkName);
    ASSERT_TRUE(sink.Ready());
    PlayThroughPort(sinkName);
    const bool arrived = sink.WaitForMessages(expected.size(), std::chrono::seconds(5));
    const std::vector<Bytes> received = sink.Messages();
    // JACK drops the MIDI of a cycle a client missed (as under a sanitizer's stalls), or that
    // this one ran out of step, and the output then sends its releases again. Around such a
    // cycle a receiver can also read a buffer while the late writer fills it afresh, and gets an
    // event with one message's length and the next one's bytes; such a torn event is of no
    // message's length, and only it is left out. Every other run delivers each message once.
    const bool xruns =
        sink.XrunHappened() || sink.SuspectCycles() > 0 || device::JackOutputTotals().resent > 0;
    std::vector<Bytes> whole;
    std::copy_if(received.begin(), received.end(), std::back_inserter(whole),
                 [xruns](const Bytes& message) { return !xruns || OfItsLength(message); });
    EXPECT_TRUE(InOrderOfSending(whole, expected))
        << received.size() << " messages arrived: " << Hex(received) << "; xruns " << sink.Xruns()
        << ", suspect cycles " << sink.SuspectCycles() << ", resent "
        << device::JackOutputTotals().resent;
    if (xruns) return;
    ASSERT_TRUE(arrived) << received.size() << " messages arrived";
    EXPECT_EQ(received, expected);
}

// One run of the chords through the port output into a sink of its own: what was played, what
// arrived and what the output counted meanwhile.
struct FrameRun {
    std::vector<JackClockObserver::Message> played;
    std::vector<Bytes> received;
    std::vector<jack_time_t> times;
    std::vector<jack_nframes_t> frames;
    std::vector<bool> suspect;
    double rate = 0;
    double period = 0;
    uint64_t late = 0;
    uint64_t xruns = 0;
    int suspectCycles = 0;
    // The output's JACK client did not get in: a server busy with many clients at once lets an
    // open time out.
    bool outputRefused = false;
};

// Chords of three, 1 to 7 clocks (5 to 35 ms) apart: nowhere near a cycle's multiple. Each on a
// key of its own, so that no two messages are alike, closing's note-offs included.
void PlayChords(const std::string& sinkName, FrameRun* run) {
    auto observer = std::make_shared<JackClockObserver>();
    JackMidiSink sink(sinkName);
    ASSERT_TRUE(sink.Ready());
    const device::JackOutputCounts before = device::JackOutputTotals();
    {
        device::DeviceOptions options;
        device::ApplyOutputText(options, "port:" + sinkName);
        options.observer = observer;
        DeviceHost host(options);
        if (!host.Opened()) {
            run->outputRefused = true;
            return;
        }
        host.Start();
        for (int chord = 0; chord < 40; ++chord) {
            const auto wait = static_cast<uint8_t>(chord == 0 ? 0 : 1 + chord % 7);
            const auto key = static_cast<uint8_t>(30 + chord);  // no message played twice
            EXPECT_EQ(host.Answer({wait, 0x90, key, 0x50}), 0u);
            EXPECT_EQ(host.Answer({0x00, 0x91, static_cast<uint8_t>(key + 4), 0x50}), 0u);
            EXPECT_EQ(host.Answer({0x00, 0x92, static_cast<uint8_t>(key + 7), 0x50}), 0u);
        }
        ASSERT_TRUE(host.WaitForRequest());
    }
    run->played = observer->Messages();
    sink.WaitForMessages(run->played.size(), std::chrono::seconds(5));
    const device::JackOutputCounts after = device::JackOutputTotals();
    run->received = sink.Messages();
    run->times = sink.Times();
    run->frames = sink.Frames();
    run->suspect = sink.InSuspectCycle();
    run->rate = sink.SampleRate();
    run->period = sink.Period();
    run->late = after.late - before.late;
    run->xruns = after.xruns - before.xruns;
    run->suspectCycles = sink.SuspectCycles();
}

struct ServerCase {
    const char* name;
    const char* serverVariable;  // names the server to use; null: the default one
};

// The device opens its JACK client on the default server, so a case with a server of its own
// makes that the default while it runs (each test runs in a process of its own under ctest).
class JackFrameTest : public testing::TestWithParam<ServerCase> {
  protected:
    void SetUp() override {
        if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
        if (GetParam().serverVariable == nullptr) return;
        const char* server = std::getenv(GetParam().serverVariable);
        if (server == nullptr) GTEST_SKIP() << GetParam().serverVariable << " is not set";
        if (const char* previous = std::getenv("JACK_DEFAULT_SERVER")) previous_ = previous;
        setenv("JACK_DEFAULT_SERVER", server, 1);
    }
    void TearDown() override {
        if (GetParam().serverVariable == nullptr) return;
        if (previous_.has_value()) {
            setenv("JACK_DEFAULT_SERVER", previous_->c_str(), 1);
        } else {
            unsetenv("JACK_DEFAULT_SERVER");
        }
    }

  private:
    std::optional<std::string> previous_;
};

// Which played message each received one is (no two are alike), in order of arrival. A message
// may arrive twice (a receiver that ran twice over one cycle's buffer, or a release the output
// sent again after an xrun) or not at all (one lost in a cycle run out of step): duplicates are
// passed over and counted, and none arrives before one played ahead of it. Empty when one arrived
// that was not played, or out of order.
std::vector<size_t> MatchPlayed(const FrameRun& run, size_t* duplicates) {
    std::map<Bytes, size_t> index;
    for (size_t i = 0; i < run.played.size(); ++i) index.emplace(run.played[i].bytes, i);
    std::vector<size_t> played;
    std::vector<bool> seen(run.played.size(), false);
    size_t next = 0;  // the first that may come next
    *duplicates = 0;
    for (const Bytes& received : run.received) {
        const auto found = index.find(received);
        // A release sent again after an xrun comes after what was played after it, as a plain
        // note-off.
        const bool resent =
            device::EndsSound(received) && (found == index.end() || found->second < next);
        if (found == index.end() && !resent) return {};
        if (resent || seen[found->second]) {
            ++*duplicates;
            played.push_back(SIZE_MAX);
            continue;
        }
        if (found->second < next) return {};
        seen[found->second] = true;
        played.push_back(found->second);
        next = found->second + 1;
    }
    return played;
}

// On the real clock, a song whose events fall between JACK's cycle boundaries: each message
// arrives at the frame of its device time mapped to JACK's clock, after one constant latency of
// one period, to a frame, in order. The receiver maps each arrival frame to JACK's clock with
// JACK's own function; device time goes to the same (monotonic) clock through the observer's
// best reading. A message may miss its frame only if the output counted it late (handed over too
// late for its cycle, held behind one the device sent late, or sent in a cycle the server ran
// late) or it arrived in a cycle the receiver ran out of step, where messages may also be lost.
TEST_P(JackFrameTest, EachMessageArrivesAtTheFrameOfItsDeviceTime) {
    std::string lastMiss;
    for (int attempt = 1; attempt <= 5; ++attempt) {
        const std::string sinkName =
            "quenbry-frame-sink-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        FrameRun run;
        ASSERT_NO_FATAL_FAILURE(PlayChords(sinkName, &run));
        if (run.outputRefused) {
            lastMiss = "the port output did not open";
            std::cout << "attempt " << attempt << ": " << lastMiss << "; again\n";
            continue;
        }
        const size_t sent = run.played.size();
        ASSERT_GE(sent, 120u);
        size_t duplicates = 0;
        const std::vector<size_t> played = MatchPlayed(run, &duplicates);
        ASSERT_EQ(played.size(), run.received.size()) << "a message arrived out of order";
        const size_t lost = sent - (played.size() - duplicates);
        const std::string counts = "late " + std::to_string(run.late) + ", xruns " +
                                   std::to_string(run.xruns) + ", cycles out of step " +
                                   std::to_string(run.suspectCycles) + ", lost " +
                                   std::to_string(lost) + ", twice " + std::to_string(duplicates);
        // What goes out in a cycle that the server or a client ran late can be lost or read twice.
        if (lost > 0 || duplicates > 0) {
            ASSERT_TRUE(run.xruns > 0 || run.suspectCycles > 0) << counts;
        }
        // A late message arrives after its frame, so the on-time ones are the earliest: the
        // latency is their median. With most of them late or lost (a machine that held the
        // device's thread or the server back for most of a run) that says little: again.
        if (run.late > sent / 2 || played.size() - duplicates < sent / 2) {
            std::cout << "attempt " << attempt << ": most messages late or lost (" << counts
                      << "); again\n";
            continue;
        }
        double origin = run.played[0].jackMinusSent;
        for (const auto& message : run.played) origin = std::min(origin, message.jackMinusSent);
        std::vector<double> offsets;  // of each message that arrived once, in order of arrival
        std::vector<bool> suspect;
        std::optional<jack_nframes_t> lastFrame;  // the last one's in a cycle in step
        for (size_t i = 0; i < played.size(); ++i) {
            if (played[i] == SIZE_MAX) continue;
            if (!run.suspect[i]) {
                // A cycle out of step may carry another cycle's frame; the order of the messages
                // themselves is checked above.
                if (lastFrame.has_value()) {
                    ASSERT_LE(static_cast<int32_t>(*lastFrame - run.frames[i]), 0)
                        << "message " << played[i] << " arrived before the one ahead of it";
                }
                lastFrame = run.frames[i];
            }
            const double deviceOnJack = origin + run.played[played[i]].seconds;
            offsets.push_back((static_cast<double>(run.times[i]) * 1e-6 - deviceOnJack) * run.rate);
            suspect.push_back(run.suspect[i]);
        }
        std::vector<double> sorted = offsets;
        std::sort(sorted.begin(), sorted.end());
        const double latency = sorted[(sorted.size() - std::min<size_t>(run.late, sent / 2)) / 2];
        size_t misses = 0;
        size_t tolerated = 0;
        double worst = 0;
        for (size_t i = 0; i < offsets.size(); ++i) {
            const double miss = std::abs(offsets[i] - latency);
            if (miss <= 1.0) continue;
            if (suspect[i]) {
                ++tolerated;
                continue;
            }
            ++misses;
            worst = std::max(worst, miss);
        }
        std::cout << sent << " messages, period " << run.period << ": " << misses
                  << " off their frame by more than one, worst " << worst << " frames, "
                  << tolerated << " more in cycles out of step (" << counts << ")\n";
        // A wrong mapping or latency misses in every run. A loaded machine, rarely, holds up one
        // message between the device's hand-over and the output in a way the output cannot see
        // (seen once in a full test run: one miss more than the late count): that run is
        // played again.
        if (std::abs(latency - run.period) > 1.0 || misses > run.late) {
            lastMiss = "latency " + std::to_string(latency) + " frames (one period is " +
                       std::to_string(run.period) + "), " + std::to_string(misses) +
                       " messages off their frame, worst " + std::to_string(worst) + " frames (" +
                       counts + ")";
            std::cout << "attempt " << attempt << ": " << lastMiss << "; again\n";
            continue;
        }
        return;
    }
    FAIL() << (lastMiss.empty() ? std::string("most messages were late or lost in every run")
                                : "no run had every message on its frame; the last: " + lastMiss);
}

// The test command's server runs 256-frame periods; the second one 1,024, as many setups do.
INSTANTIATE_TEST_SUITE_P(
    Servers, JackFrameTest,
    testing::Values(ServerCase{"TheTestServer", nullptr},
                    ServerCase{"AServerOf1024Frames", "QUENBRY_JACK_SERVER_1024"}),
    [](const testing::TestParamInfo<ServerCase>& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace devicetest

// The port output on JACK when things go wrong: a receiver that runs late (an xrun) may lose what
// a cycle carried, so the output sends its releases again and leaves no note sounding; a server
// that stalls or dies never holds the device up. Needs JACK (scripts/test.sh starts a server on
// the dummy backend); skipped without one. The stalled and the dead server are the tests' own.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <jack/jack.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "device_host.h"
#include "midi/midi_bytes.h"
#include "outputs/jack_output.h"
#include "outputs/library_logs.h"
#include "tests/support/jack_midi_sink.h"
#include "tests/support/wait_until.h"

namespace devicetest {
namespace {

using testsupport::JackMidiSink;

// What a synthesizer is left with: a key sounds when the last message for it was a note-on, and
// the pedal holds when the last word on it was a press. A note-on read twice (a receiver that ran
// twice over one cycle's buffer) still ends with one note-off, as a synthesizer's does.
std::string StillSounding(const std::vector<Bytes>& messages) {
    std::array<bool, midi::CHANNEL_COUNT * midi::KEY_COUNT> down{};
    std::array<bool, midi::CHANNEL_COUNT> pedal{};
    for (const Bytes& message : messages) {
        if (message.size() < 3) continue;
        const uint8_t kind = midi::KindOf(message[0]);
        const int channel = midi::ChannelOf(message[0]);
        if (kind == midi::KIND_NOTE_ON || kind == midi::KIND_NOTE_OFF) {
            down[static_cast<size_t>(channel * midi::KEY_COUNT + message[1])] =
                kind == midi::KIND_NOTE_ON && message[2] > 0;
        } else if (kind == midi::KIND_CONTROLLER && message[1] == midi::CC_SUSTAIN) {
            pedal[static_cast<size_t>(channel)] = message[2] >= 64;
        }
    }
    std::string sounding;
    for (size_t i = 0; i < down.size(); ++i) {
        if (down[i]) sounding += " key " + std::to_string(i % 128) + "/" + std::to_string(i / 128);
    }
    for (size_t i = 0; i < pedal.size(); ++i) {
        if (pedal[i]) sounding += " pedal/" + std::to_string(i);
    }
    return sounding;
}

// A JACK server on the dummy backend of the test's own, the default server while it lives, so
// that the test may stop and end it without touching the one the other tests share. It is ended
// with SIGTERM, never SIGKILL: a server that cannot unregister leaves its slot taken in JACK's
// registry of servers (eight at most), and its shared memory behind. It ends with the test's
// process too.
class OwnJackServer {
  public:
    OwnJackServer() : name_("quenbry-own-" + std::to_string(getpid())) {
        if (const char* previous = std::getenv("JACK_DEFAULT_SERVER")) previous_ = previous;
        setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
        const pid_t parent = getpid();
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (getppid() != parent) _exit(1);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            dup2(quiet, STDERR_FILENO);
            execlp("jackd", "jackd", "--no-realtime", "-n", name_.c_str(), "-d", "dummy", "-r",
                   "48000", "-p", "256", static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~OwnJackServer() {
        Signal(SIGCONT);
        End();
        // The semaphores of clients still open when the server ended: the server unlinks those
        // of the clients that close before it.
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator("/dev/shm", error)) {
            const std::string file = entry.path().filename().string();
            if (file.starts_with("jack_sem.") &&
                file.find("_" + name_ + "_") != std::string::npos) {
                std::filesystem::remove(entry.path(), error);
            }
        }
        if (previous_.has_value()) {
            setenv("JACK_DEFAULT_SERVER", previous_->c_str(), 1);
        } else {
            unsetenv("JACK_DEFAULT_SERVER");
        }
    }
    enum class Start { Running, Refused, Silent };
    // Running once a client can open on it; Refused at once when it ended instead, which jackd
    // does when JACK's registry of servers is full (it holds eight on the machine, and every test
    // run starts two of its own); Silent when it neither ended nor answered. JACK's lines about
    // each open that fails before are kept quiet.
    Start WaitUntilRunning() {
        device::QuietAudioLibraries();
        Start start = Start::Silent;
        testsupport::WaitUntil([&] {
            if (pid_ <= 0 || waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                start = Start::Refused;
                return true;
            }
            jack_status_t status{};
            jack_client_t* client = jack_client_open("quenbry-probe", JackNoStartServer, &status);
            if (client != nullptr) jack_client_close(client);
            if (client != nullptr) start = Start::Running;
            return client != nullptr;
        });
        return start;
    }
    void Signal(int signal) {
        if (pid_ > 0) kill(pid_, signal);
    }
    // The server shuts down as it does when a user ends it, and is gone on return.
    void End() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

  private:
    std::string name_;
    std::optional<std::string> previous_;
    pid_t pid_ = -1;
};

constexpr char OWN_SERVER_REFUSED[] =
    "the test's own JACK server did not start: JACK's registry of servers is full";

Bytes NoteOn(int index) {
    return {static_cast<uint8_t>(0x90 | (index / 128 % 16)), static_cast<uint8_t>(index % 128),
            0x50};
}
Bytes NoteOff(int index) {
    return {static_cast<uint8_t>(0x80 | (index / 128 % 16)), static_cast<uint8_t>(index % 128),
            0x40};
}

void Send(device::MidiOutput& output, const Bytes& message) {
    output.Send({.seconds = 0, .sentSeconds = 0, .bytes = message});
}

size_t Occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

class JackServerTest : public testing::Test {
  protected:
    void SetUp() override {
        if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
        server_ = std::make_unique<OwnJackServer>();
        const OwnJackServer::Start start = server_->WaitUntilRunning();
        if (start == OwnJackServer::Start::Refused) GTEST_SKIP() << OWN_SERVER_REFUSED;
        ASSERT_EQ(start, OwnJackServer::Start::Running) << "the test's own JACK server is silent";
        sink_ = std::make_unique<JackMidiSink>("quenbry-own-sink");
        ASSERT_TRUE(sink_->Ready());
        bool running = false;
        output_ = device::OpenJackOutput("quenbry-own-sink", &running);
        ASSERT_NE(output_, nullptr);
    }
    void TearDown() override {
        output_.reset();
        sink_.reset();
        server_.reset();
    }

    std::unique_ptr<OwnJackServer> server_;
    std::unique_ptr<JackMidiSink> sink_;
    std::unique_ptr<device::MidiOutput> output_;
};

// Ended mid-song: the output hears of it from JACK and says so once; from then on each message
// is dropped at once (the ring would fill in some tens of thousands and each wait), and closing
// does not wait for a server that is gone.
TEST_F(JackServerTest, AServerEndedMidSongIsSaidOnceAndNeverHoldsTheDeviceUp) {
#if defined(__SANITIZE_THREAD__)
    // libjack cancels the threads of a client whose server has died as they end on their own;
    // ThreadSanitizer's runtime can be left with its thread registry locked by one of them, and
    // every thread that starts or ends after waits for it for good (seen 1 run in 3).
    GTEST_SKIP() << "ThreadSanitizer's runtime deadlocks when libjack ends a dead client's threads";
#endif
    for (int i = 0; i < 100; ++i) Send(*output_, NoteOn(i));
    testing::internal::CaptureStderr();
    server_->End();
    ASSERT_TRUE(testsupport::WaitUntil([&] {
        const uint64_t dropped = device::JackOutputTotals().dropped;
        Send(*output_, NoteOff(0));
        return device::JackOutputTotals().dropped > dropped;
    })) << "the output did not notice the server's death";
    const device::JackOutputCounts before = device::JackOutputTotals();
    constexpr int MESSAGES = 100'000;
    for (int i = 0; i < MESSAGES; ++i) Send(*output_, i % 2 == 0 ? NoteOn(i) : NoteOff(i));
    EXPECT_EQ(device::JackOutputTotals().dropped - before.dropped, uint64_t{MESSAGES});
    output_.reset();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(Occurrences(said, "MPU401: the JACK server has shut down"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "\n"), 1u) << said;
}

// Stopped (SIGSTOP) with the ring filling up: what does not end sound is dropped once the ring
// is full but for its reserve, with one line; every note-off still goes in, and once the server
// runs again each reaches the receiver.
TEST_F(JackServerTest, AStalledServerDropsNotesButNeverANoteOff) {
    testing::internal::CaptureStderr();
    server_->Signal(SIGSTOP);
    const device::JackOutputCounts before = device::JackOutputTotals();
    constexpr int NOTE_ONS = 60'000;  // far more than the ring holds
    constexpr int KEYS = 16 * 128;
    for (int i = 0; i < NOTE_ONS; ++i) Send(*output_, NoteOn(i));
    const uint64_t droppedNoteOns = device::JackOutputTotals().dropped - before.dropped;
    for (int i = 0; i < KEYS; ++i) Send(*output_, NoteOff(i));
    const device::JackOutputCounts stalled = device::JackOutputTotals();
    server_->Signal(SIGCONT);
    output_.reset();  // drains
    const device::JackOutputCounts after = device::JackOutputTotals();
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_GT(droppedNoteOns, 0u);
    EXPECT_EQ(stalled.dropped, before.dropped + droppedNoteOns) << "a note-off was dropped";
    EXPECT_EQ(after.dropped, stalled.dropped);
    EXPECT_EQ(after.messages - before.messages, NOTE_ONS + KEYS - droppedNoteOns);
    EXPECT_EQ(Occurrences(said, "MPU401: the JACK server takes no MIDI"), 1u) << said;
    EXPECT_EQ(Occurrences(said, "\n"), 1u) << said;
}

// On the real clock, on a server of its own, a key down and the one before up at every clock
// (5 ms), the pedal down and up every 12, while the receiver runs three periods late every eighth
// cycle: each of those is an xrun, and the cycles written while the receiver is late reach it
// only in part. Whatever it lost, every key and the pedal end up.
TEST(JackXrunTest, AReceiverThatRunsLateIsLeftWithNoNoteSounding) {
    if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
    OwnJackServer server;  // the xruns spoil no other test's cycles
    const OwnJackServer::Start start = server.WaitUntilRunning();
    if (start == OwnJackServer::Start::Refused) GTEST_SKIP() << OWN_SERVER_REFUSED;
    ASSERT_EQ(start, OwnJackServer::Start::Running) << "the test's own JACK server is silent";
    const std::string sinkName = "quenbry-xrun-sink-" + std::to_string(getpid());
    JackMidiSink sink(sinkName);
    ASSERT_TRUE(sink.Ready());
    const auto period = std::chrono::microseconds(
        static_cast<int64_t>(1e6 * sink.Period() / static_cast<double>(sink.SampleRate())));
    const device::JackOutputCounts before = device::JackOutputTotals();
    {
        device::DeviceOptions options;
        device::ApplyOutputText(options, "port:" + sinkName);
        DeviceHost host(options);
        ASSERT_TRUE(host.Opened());
        host.Start();
        sink.StallEvery(8, 3 * period);
        constexpr int NOTES = 240;
        for (int note = 0; note <= NOTES; ++note) {
            const auto key = static_cast<uint8_t>(36 + note % 48);
            const auto previous = static_cast<uint8_t>(36 + (note + 47) % 48);
            const auto wait = static_cast<uint8_t>(note == 0 ? 0 : 1);
            if (note < NOTES) {
                EXPECT_EQ(host.Answer({wait, 0x90, key, 0x50}), 0u);
            }
            if (note > 0) {
                EXPECT_EQ(
                    host.Answer({static_cast<uint8_t>(note < NOTES ? 0 : 1), 0x80, previous, 0x40}),
                    0u);
            }
            if (note % 12 == 0) {
                const auto value = static_cast<uint8_t>(note % 24 == 0 && note < NOTES ? 127 : 0);
                EXPECT_EQ(host.Answer({0x00, 0xB0, midi::CC_SUSTAIN, value}), 0u);
            }
        }
        ASSERT_TRUE(host.WaitForRequest());
        sink.StallEvery(0, {});
    }
    const bool silent = testsupport::WaitUntil(
        [&] { return StillSounding(sink.Messages()).empty(); }, std::chrono::seconds(5));
    const device::JackOutputCounts after = device::JackOutputTotals();
    ASSERT_LT(sink.Messages().size(), JackMidiSink::MAX_MESSAGES) << "the receiver is full";
    EXPECT_TRUE(silent) << "still sounding:" << StillSounding(sink.Messages());
    // Stalls of three periods are xruns, every one; after each, releases went again.
    EXPECT_GT(after.xruns - before.xruns, 0u);
    EXPECT_GT(after.resent - before.resent, 0u);
    EXPECT_EQ(after.dropped - before.dropped, 0u);
    std::cout << after.messages - before.messages << " messages, " << after.late - before.late
              << " late, " << after.xruns - before.xruns << " xruns, "
              << after.resent - before.resent << " releases sent again, " << sink.Messages().size()
              << " messages received\n";
}

}  // namespace
}  // namespace devicetest

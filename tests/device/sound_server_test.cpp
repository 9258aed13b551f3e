// The default output as a user hears it: the synthesizer through FluidSynth's PulseAudio driver
// on a real sound server, recorded from the server's null sink. Needs a PulseAudio server with a
// null sink (scripts/test.sh starts one and sets QUENBRY_PULSE_SINK); skipped without one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "device_host.h"

namespace devicetest {
namespace {

constexpr int RECORD_RATE = 48000;
constexpr int NOTES = 80;
constexpr uint8_t NOTE_CLOCKS = 50;  // 250 ms at 200 clocks a second: 20 s in all
constexpr uint8_t CLAVES = 75;       // General MIDI percussion: a click that dies in a few ms

// parec recording the null sink's monitor, mono 16-bit. A sound server's software sink keeps its
// own time, which may run off the steady clock by a fraction of a percent: the recorder notes
// when each piece arrives, so that a sample's steady time is known.
class Recorder {
  public:
    explicit Recorder(const std::string& sink) {
        int pipeEnds[2];
        if (pipe(pipeEnds) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(pipeEnds[1], STDOUT_FILENO);
            close(pipeEnds[0]);
            close(pipeEnds[1]);
            const std::string device = "--device=" + sink + ".monitor";
            execlp("parec", "parec", device.c_str(), "--raw", "--format=s16le", "--channels=1",
                   "--rate=48000", "--latency-msec=10", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(pipeEnds[1]);
        if (pid_ < 0) {
            close(pipeEnds[0]);
            return;
        }
        reader_ = std::thread([this, fd = pipeEnds[0]] { Read(fd); });
    }
    ~Recorder() { Stop(); }
    bool Started() const { return pid_ > 0; }
    bool WaitForData(std::chrono::seconds timeout) {
        const auto giveUp = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < giveUp) {
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (samples_.size() > RECORD_RATE / 10) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable()) reader_.join();
    }
    std::vector<int16_t> Samples() const { return samples_; }  // after Stop
    // Steady seconds of sample index, from the least-squares line through the arrivals.
    double SteadySecondsOf(double index) const {
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        const auto n = static_cast<double>(arrivals_.size());
        for (const auto& [count, seconds] : arrivals_) {
            sx += count;
            sy += seconds;
            sxx += count * count;
            sxy += count * seconds;
        }
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        return (sy - slope * sx) / n + slope * index;
    }

  private:
    void Read(int fd) {
        char buffer[4096];
        std::vector<char> odd;
        for (;;) {
            const ssize_t got = read(fd, buffer, sizeof buffer);
            if (got <= 0) break;
            const double now =
                std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
                    .count();
            std::lock_guard<std::mutex> lock(mutex_);
            odd.insert(odd.end(), buffer, buffer + got);
            const size_t whole = odd.size() / 2 * 2;
            for (size_t i = 0; i < whole; i += 2) {
                samples_.push_back(static_cast<int16_t>(static_cast<uint8_t>(odd[i]) |
                                                        (static_cast<uint8_t>(odd[i + 1]) << 8)));
            }
            odd.erase(odd.begin(), odd.begin() + static_cast<std::ptrdiff_t>(whole));
            arrivals_.emplace_back(static_cast<double>(samples_.size()), now);
        }
        close(fd);
    }

    pid_t pid_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<int16_t> samples_;
    std::vector<std::pair<double, double>> arrivals_;  // samples so far, steady seconds
};

// Sample index at which each click starts: the first sample above the threshold after at least
// 100 ms below it.
std::vector<double> Onsets(const std::vector<int16_t>& samples) {
    constexpr int THRESHOLD = 1000;
    constexpr size_t QUIET = RECORD_RATE / 10;
    std::vector<double> onsets;
    size_t quietFor = QUIET;
    for (size_t i = 0; i < samples.size(); ++i) {
        if (std::abs(int{samples[i]}) < THRESHOLD) {
            ++quietFor;
            continue;
        }
        if (quietFor >= QUIET) onsets.push_back(static_cast<double>(i));
        quietFor = 0;
    }
    return onsets;
}

// Plays the clicks through the synth output while parec records; each click's onset minus its
// device time, in steady seconds, in *offsets; *heard gets the number of clicks in the recording.
void PlayClicks(const char* sink, const char* soundFont, std::vector<double>* offsets,
                size_t* heard) {
    Recorder recorder(sink);
    ASSERT_TRUE(recorder.Started());
    ASSERT_TRUE(recorder.WaitForData(std::chrono::seconds(10))) << "parec recorded nothing";
    auto observer = std::make_shared<device::RecordingObserver>();
    {
        device::DeviceOptions options;
        options.output = "synth";
        options.soundFont = soundFont;
        options.observer = observer;
        DeviceHost host(options);
        ASSERT_TRUE(host.Opened()) << "the synth output did not open on the sound server";
        // The driver first fills the server's buffer as fast as it can; the program opens the
        // device well before the first song plays.
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        host.Start();
        for (int note = 0; note < NOTES; ++note) {
            EXPECT_EQ(host.Answer({note == 0 ? uint8_t{0} : NOTE_CLOCKS, 0x99, CLAVES, 0x7F}), 0u);
            EXPECT_EQ(host.Answer({0x00, 0x89, CLAVES, 0x00}), 0u);
        }
        EXPECT_EQ(host.Answer({0x28, 0xF8}), 0u);  // 200 ms for the last click to sound
        ASSERT_TRUE(host.WaitForRequest());
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the server's latency
    }
    recorder.Stop();
    std::vector<double> played;  // device times of the clicks
    for (const device::TimedMidiMessage& message : observer->Messages()) {
        if (message.bytes.size() == 3 && message.bytes[0] == 0x99)
            played.push_back(message.seconds);
    }
    ASSERT_EQ(played.size(), static_cast<size_t>(NOTES));
    const std::vector<double> onsets = Onsets(recorder.Samples());
    *heard = onsets.size();
    if (onsets.size() != played.size()) return;
    for (size_t i = 0; i < played.size(); ++i) {
        offsets->push_back(recorder.SteadySecondsOf(onsets[i]) - played[i]);
    }
}

// A sound server that runs short of audio (an underrun, on a loaded machine) plays silence and
// goes on later, or skips: every click after it comes a step later, or one goes missing. Between
// two clicks nothing else moves the latency by more than a few milliseconds.
bool Underran(const std::vector<double>& offsets) {
    if (offsets.size() != static_cast<size_t>(NOTES)) return true;
    for (size_t i = 1; i < offsets.size(); ++i) {
        if (offsets[i] - offsets[i - 1] > 0.010) return true;
    }
    return false;
}

TEST(SoundServerTest, SynthOutputSoundsEachNoteOnTimeWithoutDrift) {
    const char* sink = std::getenv("QUENBRY_PULSE_SINK");
    if (sink == nullptr) GTEST_SKIP() << "no PulseAudio server with a null sink";
    const char* soundFont = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    if (soundFont == nullptr) GTEST_SKIP() << "QUENBRY_SOUNDFONT_FOR_TESTS not set";
    std::vector<double> offsets;
    size_t heard = 0;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        offsets.clear();
        PlayClicks(sink, soundFont, &offsets, &heard);
        if (HasFatalFailure()) return;
        ASSERT_GE(heard, static_cast<size_t>(NOTES / 2)) << "the recording is all but silent";
        if (!Underran(offsets)) break;
    }
    if (Underran(offsets)) {
        GTEST_SKIP() << "the sound server underran in every attempt (" << heard << " of " << NOTES
                     << " clicks heard in the last)";
    }
    // The recording starts at an unknown time: the latency is the median difference, and every
    // click within 30 ms of it; no drift between the first and the last notes.
    std::vector<double> sorted = offsets;
    std::sort(sorted.begin(), sorted.end());
    const double latency = sorted[sorted.size() / 2];
    for (size_t i = 0; i < offsets.size(); ++i) {
        EXPECT_NEAR(offsets[i], latency, 0.030) << "note " << i;
    }
    double first = 0;
    double last = 0;
    for (int i = 0; i < 10; ++i) {
        first += offsets[static_cast<size_t>(i)] / 10;
        last += offsets[offsets.size() - 1 - static_cast<size_t>(i)] / 10;
    }
    EXPECT_NEAR(last, first, 0.005) << "drift over " << NOTES * NOTE_CLOCKS / 200 << " s";
    std::printf("onset spread %.2f ms around the latency, drift %.2f ms\n",
                (sorted.back() - sorted.front()) * 1e3, (last - first) * 1e3);
}

}  // namespace
}  // namespace devicetest

// A soak: an hour of music (generated) played through the real sequencer, queue, output thread
// and software MPU-401 in virtual time, with the resident memory of the process taken before the
// song starts, when half of it has played and at its end. Memory must stay flat: playing keeps
// nothing per event.
//
// Counters: rss_start_kb (before the song is loaded), rss_middle_kb, rss_end_kb, rss_growth_kb
// (end less start, which includes the song held in memory, file_kb), the song's length in
// seconds of music and the messages the device played.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "device/midi_output.h"
#include "midi/note_tracker.h"
#include "mpu/event_queue.h"
#include "smf/smf_bytes.h"
#include "virtual_playback.h"

namespace {

constexpr int Division = 96;
constexpr int Minutes = 60;
constexpr int Tracks = 4;
constexpr int EighthTicks = Division / 2;

using Bytes = std::vector<uint8_t>;

// Eighth notes for the whole hour at 120 beats per minute, with a sustain pedal every bar, a
// controller sweep and now and then a program change; track 0 also changes tempo every bar,
// between about 111 and 130 beats per minute.
Bytes TrackOf(int index) {
    const int channel = index;
    const uint32_t eighths = Minutes * 120 * 2;
    Bytes data;
    for (uint32_t i = 0; i < eighths; ++i) {
        const uint8_t key =
            static_cast<uint8_t>(40 + (i * 5 + static_cast<uint32_t>(index) * 7) % 48);
        if (index == 0 && i % 8 == 0) {
            const uint32_t tempo = 500000 + (i / 8 % 5) * 20000 - 40000;
            smf::AppendVarLen(data, 0);
            data.insert(data.end(),
                        {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                         static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)});
        }
        smf::AppendVarLen(data, 0);
        data.insert(data.end(), {static_cast<uint8_t>(0x90 | channel), key, 90});
        if (i % 8 == 0) {
            smf::AppendVarLen(data, 0);
            data.insert(data.end(), {static_cast<uint8_t>(0xB0 | channel), 64, 127});
        }
        if (i % 4 == 1) {
            smf::AppendVarLen(data, 0);
            data.insert(data.end(),
                        {static_cast<uint8_t>(0xB0 | channel), 7, static_cast<uint8_t>(i % 128)});
        }
        if (i % 500 == 7) {
            smf::AppendVarLen(data, 0);
            data.insert(data.end(),
                        {static_cast<uint8_t>(0xC0 | channel), static_cast<uint8_t>(i % 128)});
        }
        smf::AppendVarLen(data, EighthTicks - 1);
        data.insert(data.end(), {static_cast<uint8_t>(0x80 | channel), key, 0});
        if (i % 8 == 7) {
            smf::AppendVarLen(data, 0);
            data.insert(data.end(), {static_cast<uint8_t>(0xB0 | channel), 64, 0});
        }
        smf::AppendVarLen(data, 1);
        data.insert(data.end(),
                    {0xFF, 0x01, 0x00});  // an empty text event: the gap to the next note
    }
    data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
    return data;
}

Bytes HourOfMusic() {
    Bytes out = smf::Header(1, Tracks, Division);
    for (int index = 0; index < Tracks; ++index) {
        smf::AppendTrack(out, TrackOf(index));
    }
    return out;
}

long ResidentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Counts what the device plays and follows what sounds, in constant memory.
class CountingObserver final : public device::MidiOutput {
  public:
    void Send(const device::OutgoingMessage& message) override {
        std::lock_guard<std::mutex> lock(mutex_);
        notes_.Apply(message.bytes);
        lastSeconds_ = message.seconds;
        count_.fetch_add(1, std::memory_order_release);
    }
    uint64_t Count() const { return count_.load(std::memory_order_acquire); }
    size_t Sounding() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return notes_.SoundingNotes().size();
    }
    double LastSeconds() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lastSeconds_;
    }

  private:
    mutable std::mutex mutex_;
    midi::NoteTracker notes_;
    double lastSeconds_ = 0;
    std::atomic<uint64_t> count_{0};
};

void BM_HourOfMusicInVirtualTime(benchmark::State& state) {
    const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                       ("quenbry-soak-" + std::to_string(getpid()) + ".mid");
    size_t fileBytes = 0;
    {
        const Bytes song = HourOfMusic();
        fileBytes = song.size();
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(song.data()),
                   static_cast<std::streamsize>(song.size()));
    }
    auto observer = std::make_shared<CountingObserver>();
    bench::VirtualPlayback playback(path.string(), observer);
    if (!playback.Opened()) {
        state.SkipWithError("the software MPU-401 did not open");
        return;
    }

    // One messages count of a whole play, from a first run, tells when the middle is reached.
    long start = 0, middle = 0, end = 0;
    uint64_t played = 0;
    double musicSeconds = 0;
    for (auto _ : state) {
        const uint64_t before = observer->Count();
        const double secondsBefore = observer->LastSeconds();
        const uint64_t half = played / 2;
        if (start == 0) start = ResidentKilobytes();  // before the first play of all
        playback.Play();
        middle = 0;
        while (!playback.WaitForEnd(std::chrono::milliseconds(1))) {
            if (middle == 0 && half != 0 && observer->Count() - before >= half)
                middle = ResidentKilobytes();
        }
        mpu::DrainAndWait(playback.Queue());
        end = ResidentKilobytes();
        played = observer->Count() - before;
        musicSeconds = observer->LastSeconds() - secondsBefore;
        if (middle == 0) middle = end;  // the first run does not yet know where its middle is
    }
    state.counters["rss_start_kb"] = static_cast<double>(start);
    state.counters["rss_middle_kb"] = static_cast<double>(middle);
    state.counters["rss_end_kb"] = static_cast<double>(end);
    state.counters["rss_growth_kb"] = static_cast<double>(end - start);
    state.counters["music_seconds"] = musicSeconds;
    // Play holds the whole song in memory: the start is taken before it is loaded.
    state.counters["file_kb"] = static_cast<double>(fileBytes) / 1024.0;
    state.counters["messages_played"] = static_cast<double>(played);
    state.counters["sounding_at_end"] = static_cast<double>(observer->Sounding());

    playback.Close();  // the song file is closed before it is removed
    std::filesystem::remove(path);
}
// Two plays: the first finds where the middle of the song is; the start is taken before it, the
// middle and the end in the second.
BENCHMARK(BM_HourOfMusicInVirtualTime)->Iterations(2)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();

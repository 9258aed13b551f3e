// The whole playback path on the real clock: a dense song (a chord of three on every 16th, each
// chord ending on the tick of the next, a tempo change every bar) played by the sequencer, the
// output thread and the software MPU-401 with the null output, each message measured against
// the exact time the song file gives it, aligned on the song's first message.
//
// Figures (microseconds): drift_end_us, the last chord's device time minus its song time;
// late_*_us, the device time of every note message minus its song time (the sequencer rounds
// each wait to a whole clock at the new rate after a tempo change, within half a clock);
// sent_*_us, when the device actually handed it over, the same way. The song lasts
// QUENBRY_BENCH_SONG_SECONDS (default 300). Run it as is and under `chrt -f 50` for the figures
// with real-time priority.
//
// BM_SetUpBurstThenDenseSong: the same song, shorter (QUENBRY_BENCH_BURST_SONG_SECONDS, default
// 20), after a set-up burst of 656 messages on tick 0 (a program change and 40 controllers on
// each channel), which takes the program longer than a clock to hand over (burst_handover_us),
// at a steady 240 beats a minute. The figures are those of the note messages after the burst's
// tick.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "smf/smf_bytes.h"
#include "tests/support/message_recorder.h"
#include "virtual_playback.h"

namespace {

constexpr int DIVISION = 192;  // one tick is one device clock at whole-number tempos
constexpr int SIXTEENTH = DIVISION / 4;

struct Expected {
    std::vector<uint8_t> bytes;
    double seconds;
};

struct Song {
    std::vector<uint8_t> file;
    std::vector<Expected> messages;  // the note messages in the order they play
};

constexpr size_t BURST_MESSAGES = 16 * 41;

// Chords until about `seconds`; each bar's tempo goes round 90..149 beats per minute. With
// `burst`, BURST_MESSAGES set-up messages come first on tick 0, and the tempo stays at 240, so
// that every tick is a clock and every message's time is exact on the grid.
Song MakeSong(double seconds, bool burst) {
    struct Event {
        uint32_t tick;
        std::vector<uint8_t> bytes;  // a tempo meta event or a channel message
    };
    std::vector<Event> events;
    uint32_t tick = 0;
    double songSeconds = 0;
    std::vector<uint8_t> sounding;
    Song song;
    for (uint8_t channel = 0; burst && channel < 16; ++channel) {
        const std::vector<uint8_t> program{static_cast<uint8_t>(0xC0 | channel), channel};
        events.push_back({0, program});
        song.messages.push_back({program, 0.0});
        for (uint8_t controller = 20; controller < 60; ++controller) {
            const std::vector<uint8_t> change{static_cast<uint8_t>(0xB0 | channel), controller,
                                              channel};
            events.push_back({0, change});
            song.messages.push_back({change, 0.0});
        }
    }
    int bpm = 120;
    for (int step = 0; songSeconds < seconds; ++step, tick += SIXTEENTH) {
        if (step % 16 == 0 && (step == 0 || !burst)) {
            bpm = burst ? 240 : 90 + (step / 16 * 37) % 60;
            const uint32_t tempo = 60000000u / static_cast<uint32_t>(bpm);
            events.push_back({tick,
                              {0xFF, 0x51, 0x03, static_cast<uint8_t>(tempo >> 16),
                               static_cast<uint8_t>(tempo >> 8), static_cast<uint8_t>(tempo)}});
        }
        for (uint8_t key : sounding) {
            events.push_back({tick, {0x80, key, 0}});
            song.messages.push_back({{0x90, key, 0}, songSeconds});  // as it goes out
        }
        sounding.clear();
        const auto root = static_cast<uint8_t>(48 + (step * 5) % 24);
        for (uint8_t key : {root, static_cast<uint8_t>(root + 4), static_cast<uint8_t>(root + 7)}) {
            events.push_back({tick, {0x90, key, 80}});
            song.messages.push_back({{0x90, key, 80}, songSeconds});
            sounding.push_back(key);
        }
        songSeconds += 60.0 / bpm * SIXTEENTH / DIVISION;
    }
    for (uint8_t key : sounding) {
        events.push_back({tick, {0x80, key, 0}});
        song.messages.push_back({{0x90, key, 0}, songSeconds});  // as it goes out
    }
    std::vector<uint8_t> track;
    uint32_t last = 0;
    for (const Event& event : events) {
        smf::AppendVarLen(track, event.tick - last);
        last = event.tick;
        track.insert(track.end(), event.bytes.begin(), event.bytes.end());
    }
    track.insert(track.end(), {0x00, 0xFF, 0x2F, 0x00});
    song.file = smf::Header(0, 1, DIVISION);
    smf::AppendTrack(song.file, track);
    return song;
}

double Percentile(std::vector<double> values, double fraction) {
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void Report(benchmark::State& state, const std::string& name, const std::vector<double>& values) {
    state.counters[name + "_median_us"] = Percentile(values, 0.5);
    state.counters[name + "_p99_us"] = Percentile(values, 0.99);
    state.counters[name + "_max_us"] = *std::max_element(values.begin(), values.end());
    state.counters[name + "_min_us"] = *std::min_element(values.begin(), values.end());
}

// Plays the song on the real clock; false (with the benchmark skipped) when it did not play whole.
// *late and *sent get every message's device time and hand-over minus its song time, aligned
// on the first message.
bool PlayOnTheRealClock(benchmark::State& state, const Song& song, std::vector<double>* late,
                        std::vector<double>* sent) {
    const std::string path = "/tmp/quenbry-real-clock-bench-" + std::to_string(getpid()) + ".mid";
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        state.SkipWithError("cannot write the song");
        return false;
    }
    std::fwrite(song.file.data(), 1, song.file.size(), file);
    std::fclose(file);
    auto observer = std::make_shared<testsupport::MessageRecorder>();
    for (auto _ : state) {
        bench::VirtualPlayback playback(path, observer, /*virtualTime=*/false);
        if (!playback.Opened()) {
            state.SkipWithError("the device did not open");
            break;
        }
        playback.Play();
        playback.WaitForEnd();
    }
    std::remove(path.c_str());
    // The song's messages in order, each matched to the next expected one.
    double origin = -1;
    size_t next = 0;
    for (const testsupport::TimedMidiMessage& message : observer->Messages()) {
        if (next == song.messages.size()) break;
        if (message.bytes != song.messages[next].bytes) continue;
        if (origin < 0) origin = message.seconds;
        const double exact = origin + song.messages[next].seconds;
        late->push_back((message.seconds - exact) * 1e6);
        sent->push_back((message.sentSeconds - exact) * 1e6);
        ++next;
    }
    if (next < song.messages.size()) {
        state.SkipWithError("not every message was played");
        return false;
    }
    return true;
}

double SongSeconds(const char* variable, double otherwise) {
    const char* value = std::getenv(variable);
    return value != nullptr ? std::atof(value) : otherwise;
}

void BM_DenseSongOnTheRealClock(benchmark::State& state) {
    const Song song = MakeSong(SongSeconds("QUENBRY_BENCH_SONG_SECONDS", 300.0), false);
    std::vector<double> late;
    std::vector<double> sent;
    if (!PlayOnTheRealClock(state, song, &late, &sent)) return;
    state.counters["notes"] = static_cast<double>(late.size());
    state.counters["song_s"] = song.messages.back().seconds;
    state.counters["drift_end_us"] = late.back();
    Report(state, "late", late);
    Report(state, "sent", sent);
}
BENCHMARK(BM_DenseSongOnTheRealClock)->Iterations(1)->Unit(benchmark::kSecond);

void BM_SetUpBurstThenDenseSong(benchmark::State& state) {
    const Song song = MakeSong(SongSeconds("QUENBRY_BENCH_BURST_SONG_SECONDS", 20.0), true);
    std::vector<double> late;
    std::vector<double> sent;
    if (!PlayOnTheRealClock(state, song, &late, &sent)) return;
    state.counters["burst_handover_us"] = sent[BURST_MESSAGES - 1] - sent[0];
    // The first chord shares the burst's tick and cannot be on time.
    const auto onTheBurstsTick = std::count_if(song.messages.begin(), song.messages.end(),
                                               [](const Expected& m) { return m.seconds == 0; });
    late.erase(late.begin(), late.begin() + onTheBurstsTick);
    sent.erase(sent.begin(), sent.begin() + onTheBurstsTick);
    state.counters["notes"] = static_cast<double>(late.size());
    state.counters["drift_end_us"] = late.back();
    Report(state, "late", late);
    Report(state, "sent", sent);
}
BENCHMARK(BM_SetUpBurstThenDenseSong)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// A jump and the track merge, measured on the sequencer alone (its entries discarded).
//
// BM_JumpIn10MBSong: a jump while stopped to a point of a 10 MB dense song, then Continue, until
// the run has queued the first event of the song after the chased state: what a click on the
// position slider costs before the music goes on. The song is measured once beforehand.
// BM_MergeTracks: Play of a song of 1,000,000 note messages spread over 16 or 1,000 tracks (the
// song is read twice, for its survey and for playing): the cost per message must not grow with
// the number of tracks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "dense_song.h"
#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/discarding_target.h"

namespace {

void BM_JumpIn10MBSong(benchmark::State& state) {
    const bench::DenseSong song = bench::MakeDenseSong(10 << 20);
    auto file = song::SongFile::FromBytes(song.bytes);
    // Once a song event's entry comes (not the chased state before it), the run ends.
    testsupport::DiscardingTarget target;
    auto sequencer = sequencer::CreateSequencer(target, nullptr);
    sequencer::Sequencer* running = sequencer.get();
    target.afterTimedEntry = [&target, running] {
        if (target.Tagged()) sequencer::StopCommand(*running);
    };
    sequencer::SetSongFile(*sequencer, file.get());
    sequencer::WaitForLength(*sequencer);
    const int64_t length = sequencer::LengthMicros(*sequencer);
    // The first Continue loads the song (it is not loaded for playing yet); not measured.
    sequencer::SeekCommand(*sequencer, 0);
    sequencer::ContinueWorker(*sequencer);

    std::mt19937_64 random(7);
    double longest = 0;
    for (auto _ : state) {
        const int64_t target_micros =
            static_cast<int64_t>(random() % static_cast<uint64_t>(length));
        const auto started = std::chrono::steady_clock::now();
        sequencer::SeekCommand(*sequencer, target_micros);
        sequencer::ContinueWorker(*sequencer);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        longest = std::max(longest, seconds);
        state.SetIterationTime(seconds);
    }
    state.counters["file_bytes"] = static_cast<double>(song.bytes.size());
    state.counters["song_seconds"] = static_cast<double>(length) / 1e6;
    state.counters["longest_ms"] = longest * 1e3;
}
BENCHMARK(BM_JumpIn10MBSong)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// trackCount tracks, 1,000,000 note messages in all, each track's notes 1..20 ticks apart.
std::vector<uint8_t> ManyTrackSong(int trackCount) {
    constexpr int TotalMessages = 1000000;
    std::vector<uint8_t> file = smf::Header(1, trackCount, 480);
    std::mt19937 random(static_cast<unsigned>(trackCount));
    const int perTrack = TotalMessages / trackCount;
    for (int track = 0; track < trackCount; ++track) {
        std::vector<uint8_t> data;
        const uint8_t status = static_cast<uint8_t>(0x90 | (track % 16));
        for (int i = 0; i < perTrack; ++i) {
            smf::AppendVarLen(data, static_cast<uint32_t>(1 + random() % 20));
            if (i == 0) data.push_back(status);
            data.push_back(static_cast<uint8_t>(36 + (i / 2) % 48));
            data.push_back(i % 2 == 0 ? 100 : 0);
        }
        data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});
        smf::AppendTrack(file, data);
    }
    return file;
}

void BM_MergeTracks(benchmark::State& state) {
    const int trackCount = static_cast<int>(state.range(0));
    const std::vector<uint8_t> bytes = ManyTrackSong(trackCount);
    testsupport::DiscardingTarget target;
    int64_t messages = 0;
    for (auto _ : state) {
        auto file = song::SongFile::FromBytes(bytes);
        auto sequencer = sequencer::CreateSequencer(target, nullptr);
        sequencer::SetSongFile(*sequencer, file.get());
        sequencer::PlayWorker(*sequencer);
        if (!sequencer::SongEnded(*sequencer)) state.SkipWithError("the song did not end");
        messages += 1000000 / trackCount * trackCount;
    }
    state.SetItemsProcessed(messages);
    state.counters["tracks"] = trackCount;
}
BENCHMARK(BM_MergeTracks)->Arg(16)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

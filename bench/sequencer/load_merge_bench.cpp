// Load-and-merge throughput of the sequencer and its peak memory against the file size.
//
// BM_LoadAndMerge: the Play worker on a large dense song file on disk (reading, loading,
// decoding, merging, filtering and timing every message) into a target that discards the
// entries, so only the sequencer's own cost is measured.
// BM_PlayThroughVirtualDevice: the same song through the event queue, the output thread and the
// software MPU-401 in virtual time with the null output, as quenbry-play --virtual-time plays.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "dense_song.h"
#include "heap_counter.h"
#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "tests/support/discarding_target.h"
#include "virtual_playback.h"

namespace {

namespace fs = std::filesystem;

using testsupport::DiscardingTarget;

struct SongOnDisk {
    fs::path path;
    bench::DenseSong song;

    explicit SongOnDisk(size_t bytes) : song(bench::MakeDenseSong(bytes)) {
        path = fs::temp_directory_path() /
               ("quenbry-bench-" + std::to_string(getpid()) + "-" + std::to_string(bytes) + ".mid");
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(song.bytes.data()),
                  static_cast<std::streamsize>(song.bytes.size()));
    }
    ~SongOnDisk() { fs::remove(path); }
};

void SetCounters(benchmark::State& state, const SongOnDisk& song) {
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(song.song.channelMessages));
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(song.song.bytes.size()));
    state.counters["file_bytes"] = static_cast<double>(song.song.bytes.size());
    state.counters["messages"] = static_cast<double>(song.song.channelMessages);
}

void BM_LoadAndMerge(benchmark::State& state) {
    SongOnDisk song(static_cast<size_t>(state.range(0)) * 1024);
    DiscardingTarget target;
    size_t peak = 0;
    for (auto _ : state) {
        const size_t before = bench::HeapBytesInUse();
        bench::ResetHeapPeak();
        auto file = song::SongFile::Open(song.path.string());
        auto sequencer = sequencer::CreateSequencer(target, nullptr);
        sequencer::SetSongFile(*sequencer, file.get());
        sequencer::PlayWorker(*sequencer);
        if (!sequencer::SongEnded(*sequencer))
            state.SkipWithError("the song did not play to its end");
        peak = std::max(peak, bench::HeapPeakBytes() - before);
    }
    SetCounters(state, song);
    state.counters["peak_heap_bytes"] = static_cast<double>(peak);
    state.counters["peak_per_file_byte"] =
        static_cast<double>(peak) / static_cast<double>(song.song.bytes.size());
}
BENCHMARK(BM_LoadAndMerge)->Arg(64)->Arg(1024)->Arg(16 * 1024)->Unit(benchmark::kMillisecond);

void BM_PlayThroughVirtualDevice(benchmark::State& state) {
    SongOnDisk song(static_cast<size_t>(state.range(0)) * 1024);
    bench::VirtualPlayback playback(song.path.string());
    if (!playback.Opened()) {
        state.SkipWithError("the software MPU-401 did not open");
        return;
    }
    for (auto _ : state) {
        playback.Play();
        playback.WaitForEnd();
    }
    SetCounters(state, song);
}
BENCHMARK(BM_PlayThroughVirtualDevice)
    ->Arg(64)
    ->Arg(256)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();  // the work is on the worker and output threads

}  // namespace

BENCHMARK_MAIN();

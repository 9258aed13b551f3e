// Stop through the sequencer on the real clock, with the event queue, the output thread and the
// software MPU-401 (null output): a sparse song (a note every 4 s at 60 beats a minute) stopped
// a tenth of a second into a note, so the device holds the note-off through a long wait. Times
// are taken on the device's clock, from the call.
//
// Figures (milliseconds, median and max over the stops): returned_*, how long StopCommand took
// (what the main thread waits); silenced_*, until the device sent the held note's note-off.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/software_output.h"
#include "tests/support/sparse_song.h"

namespace {

using namespace std::chrono_literals;
using smf::Bytes;
using smf::operator+;
using testsupport::TimedMidiMessage;

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[static_cast<size_t>(fraction * static_cast<double>(values.size() - 1))];
}

void BM_StopInALongWait(benchmark::State& state) {
    constexpr int kStops = 20;
    std::vector<double> returned;
    std::vector<double> silenced;
    for (auto _ : state) {
        testsupport::SoftwareOutput rig(testsupport::ClockKind::Real);
        if (!rig.Opened()) {
            state.SkipWithError("the device did not open");
            return;
        }
        sequencer::EventQueueTarget target(rig.Queue());
        sequencer::SequencerPtr sequencer = sequencer::CreateSequencer(target, nullptr);
        const std::unique_ptr<song::SongFile> file =
            song::SongFile::FromBytes(testsupport::SparseSong());
        sequencer::SetSongFile(*sequencer, file.get());
        for (int stop = 0; stop < kStops; ++stop) {
            rig.Heard().Clear();
            sequencer::PlayCommand(*sequencer);
            const bool sounded = rig.Heard().WaitUntil(
                [](const std::vector<TimedMidiMessage>& heard) {
                    return std::any_of(heard.begin(), heard.end(), [](const auto& message) {
                        return message.bytes.size() == 3 && message.bytes[0] == 0x90;
                    });
                },
                10s);
            if (!sounded) {
                state.SkipWithError("the song did not start");
                return;
            }
            std::this_thread::sleep_for(100ms);
            const size_t before = rig.Heard().Count();
            const double stopped = rig.Clock().Now();
            sequencer::StopCommand(*sequencer);
            returned.push_back(1e3 * (rig.Clock().Now() - stopped));
            // The silence is the held note's note-off.
            const bool silent = rig.Heard().WaitUntil(
                [before](const std::vector<TimedMidiMessage>& heard) {
                    return heard.size() > before && testsupport::NothingSounding(heard) &&
                           testsupport::IsSilence(heard.back());
                },
                10s);
            if (!silent) {
                state.SkipWithError("the stop did not silence the device");
                return;
            }
            silenced.push_back(1e3 * (rig.Heard().Messages().back().at - stopped));
            sequencer::StopWorkerAndWait(*sequencer);
        }
    }
    state.counters["stops"] = static_cast<double>(silenced.size());
    state.counters["returned_median_ms"] = Percentile(returned, 0.5);
    state.counters["returned_max_ms"] = Percentile(returned, 1.0);
    state.counters["silenced_median_ms"] = Percentile(silenced, 0.5);
    state.counters["silenced_max_ms"] = Percentile(silenced, 1.0);
}
BENCHMARK(BM_StopInALongWait)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();

// libFuzzer target for the song file reader, the event decoder and the merger: each input is a
// song file, checked as the Open command does and played through the Play worker (and, for
// some inputs, stopped part way and continued) into a target that discards what is queued.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "sequencer/playback_control.h"
#include "sequencer/queue_target.h"
#include "song/check_song_file.h"
#include "song/parse_report.h"
#include "song/song_file.h"
#include "tests/support/discarding_target.h"

namespace {

using testsupport::DiscardingTarget;

// Hostile files make many parse messages; they are not what is being tested.
class DroppedParseReports final : public song::ParseReportSink {
  public:
    void Report(const char*) override {}
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    static DroppedParseReports dropped;
    static song::RedirectedParseReports redirect(dropped);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto file = song::SongFile::FromBytes(std::vector<uint8_t>(data, data + size));
    if (song::CheckSongFile(*file, nullptr) == 0) return 0;

    DiscardingTarget target;
    sequencer::SequencerPtr sequencer = sequencer::CreateSequencer(target, nullptr);
    sequencer::SetSongFile(*sequencer, file.get());
    sequencer::FilterFlags(*sequencer) = static_cast<uint16_t>(size % 3 == 0 ? 0x7F : 0);
    // Every fourth input is stopped after a few messages and continued.
    const int stopAfter = size % 4 == 0 ? static_cast<int>(size % 13) + 1 : -1;
    int timed = 0;
    target.afterTimedEntry = [&] {
        if (++timed == stopAfter) sequencer::StopCommand(*sequencer);
    };
    sequencer::PlayWorker(*sequencer);
    if (!sequencer::SongEnded(*sequencer)) sequencer::ContinueWorker(*sequencer);
    return 0;
}

// A fixture that plays a song from bytes through the Play worker on the test's own thread,
// into a recording target, and keeps the user messages it posts.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sequencer/playback_control.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/sequencer/recording_target.h"
#include "tests/support/parse_reports.h"

namespace testing_support {

class SongRun : public testing::Test {
  protected:
    RecordingTarget target;
    std::vector<int> posted;
    sequencer::SequencerPtr sequencer =
        sequencer::CreateSequencer(target, [this](int message) { posted.push_back(message); });
    std::unique_ptr<song::SongFile> file;
    std::string output;  // the parse messages of the last run

    void Play(const smf::Bytes& bytes, uint16_t filters = 0) {
        file = song::SongFile::FromBytes(bytes);
        sequencer::SetSongFile(*sequencer, file.get());
        sequencer::FilterFlags(*sequencer) = filters;
        Run(sequencer::PlayWorker);
    }
    void Continue() { Run(sequencer::ContinueWorker); }

  private:
    void Run(void (*worker)(sequencer::Sequencer&)) {
        testsupport::CollectedParseReports reports;
        worker(*sequencer);
        output = reports.Text();
    }
};

}  // namespace testing_support

// Once a song has played to its end nothing it started sounds on, even when the song itself
// does not end what it started: a pedal release withheld by a filter turned on meanwhile, or a
// track cut short before its note-off (the corpus sweep has those files).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "sequencer/filter_flags.h"
#include "sequencer/playback_control.h"
#include "sequencer/user_messages.h"
#include "smf/smf_bytes.h"
#include "tests/stress/program_rig.h"
#include "tests/stress/song_maker.h"
#include "tests/support/temp_path.h"
#include "tests/support/wait_until.h"

namespace stress {
namespace {

TEST(SongEnd, APedalReleaseWithheldByAFilterTurnedOnDuringTheSongIsSentAtItsEnd) {
    auto observer = std::make_shared<testsupport::MessageRecorder>();
    auto probe = std::make_shared<DeviceProbe>(FaultPlan{}, 0);
    InstallProbedSoftwareMpu401(probe, observer);
    // Pedal down and a note; a long rest (2,167 timing overflows) before the note-off, then the
    // pedal comes up. The worker decodes each event as soon as the one before it is queued, so
    // the filter must come while the rest is being queued: the rest is long enough for a test
    // thread that a loaded machine schedules late.
    const std::string path = testsupport::UniqueTempPath("song-end.mid");
    ASSERT_TRUE(WriteSongFile(
        path, smf::File(smf::Header(0, 1, 96),
                        {{0x00, 0xB0, 0x40, 0x7F, 0x00, 0x90, 0x3C, 0x40, 0x9F, 0xE0, 0x00,
                          0x80, 0x3C, 0x00, 0x10, 0xB0, 0x40, 0x00, 0x00, 0xFF, 0x2F, 0x00}})));
    ProgramRig rig;
    ASSERT_TRUE(rig.Started());
    std::string refusal;
    ASSERT_TRUE(rig.Open(path, refusal));
    ASSERT_TRUE(rig.Play());
    // Once the rest has begun, the user filters controllers.
    const std::vector<uint8_t> overflow{0xF8};
    auto restBegun = [&] {
        const auto writes = probe->Writes();
        return std::find(writes.begin(), writes.end(), overflow) != writes.end();
    };
    ASSERT_TRUE(testsupport::WaitUntil(restBegun, HangLimit)) << "the rest never began";
    sequencer::FilterFlags(rig.Sequencer()).store(sequencer::FILTER_CONTROLLER);
    ASSERT_TRUE(rig.Messages().WaitFor(sequencer::UM_PLAYBACK_ENDED, 1, HangLimit));
    ASSERT_TRUE(rig.Drain());
    EXPECT_TRUE(SoundingOnceSettled(*observer).empty()) << "the held note sounds on";
    EXPECT_TRUE(rig.Close());
    std::remove(path.c_str());
}

}  // namespace
}  // namespace stress

// Thousands of random user actions against the real program in virtual time, with the keyboard
// played through the queue as the panel plays it, in three runs of their own (seeds s, s+1,
// s+2). QUENBRY_STRESS_SEED replays them; QUENBRY_STRESS_ACTIONS changes the length of each.
#include "tests/stress/user_actions.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/stress/song_maker.h"
#include "tests/stress/stress_seed.h"
#include "tests/support/temp_path.h"

namespace stress {
namespace {

// Each of the three runs gets four generated songs in temporary files, the broken files of the
// corpus and a seed of its own, then hands them to RunUserActions with a fresh queue keyboard.
// SetUp fills the options, the test body runs them, and TearDown deletes the generated songs but
// leaves the corpus alone. An unset or empty variable gives 1000 actions, and text that is not a
// number gives 0.
int ActionCount() {
    const char* chosen = std::getenv("QUENBRY_STRESS_ACTIONS");
    return chosen != nullptr && *chosen != '\0' ? std::atoi(chosen) : 1000;
}

constexpr int Runs = 3;

class UserActionTest : public testing::TestWithParam<int> {
  protected:
    void SetUp() override {
        // The song seeds are fixed, so every run plays the same four songs and only the actions
        // vary with the stress seed.
        const SongShape shapes[] = {
            {.seed = 1, .tracks = 4, .eventsPerTrack = 300, .division = 96, .longestGap = 24},
            {.seed = 2, .tracks = 1, .eventsPerTrack = 600, .division = 120, .longestGap = 60},
            {.seed = 3, .tracks = 8, .eventsPerTrack = 100, .division = 480, .longestGap = 240},
            {.seed = 4, .tracks = 2, .eventsPerTrack = 200, .division = 0xE728, .longestGap = 40},
        };
        for (const SongShape& shape : shapes) {
            const std::string path =
                testsupport::UniqueTempPath("stress-" + std::to_string(shape.seed) + ".mid");
            ASSERT_TRUE(WriteSongFile(path, MakeSong(shape)));
            options.goodSongs.push_back(path);
        }
        options.badSongs = CorpusFiles(QUENBRY_CORPUS_DIR);
        // StressSeed keeps one value per process, so a base of 500 gives the runs 500, 501 and
        // 502.
        options.seed = StressSeed() + static_cast<uint64_t>(GetParam());
        options.actions = ActionCount();
    }
    void TearDown() override {
        for (const std::string& path : options.goodSongs) std::remove(path.c_str());
    }

    StressOptions options;
};

TEST_P(UserActionTest, NothingHangsSoundsOnOrGoesOutTwiceUnderRandomUserActions) {
    const auto keyboard = MakeQueueKeyboard();
    const StressFigures figures = RunUserActions(options, *keyboard);
    std::printf("%llu actions in %llu sequences over %llu program runs; %llu tags, %llu writes\n",
                static_cast<unsigned long long>(figures.actions),
                static_cast<unsigned long long>(figures.checkpoints),
                static_cast<unsigned long long>(figures.programRuns),
                static_cast<unsigned long long>(figures.tags),
                static_cast<unsigned long long>(figures.writes));
    // The run leaves its loop early on a fatal failure, so a full count shows that no action was
    // skipped.
    EXPECT_EQ(figures.actions, static_cast<uint64_t>(options.actions));
}

INSTANTIATE_TEST_SUITE_P(Runs, UserActionTest, testing::Range(0, Runs));

}  // namespace
}  // namespace stress

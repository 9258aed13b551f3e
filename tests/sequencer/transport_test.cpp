// The transport state on its own: what each run's worker may still change once Stop or a jump
// has ended its run, the announcement across a jump, and when the queue takes song entries again
// after a Stop with nothing playing.
#include "sequencer/transport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequencer/queue_target.h"

namespace {

using sequencer::RunOutcome;
using sequencer::Transport;

// Writes down the stop calls; everything else is dropped.
class StopLog final : public sequencer::QueueTarget {
  public:
    void Note(uint32_t, int, int, int, int) override {}
    void ProgramChange(uint32_t, int, int) override {}
    void ChannelMessage(uint32_t, int, int, int, int) override {}
    void ChannelMessageShort(uint32_t, int, int, int) override {}
    void Command(int) override {}
    void CommandData(int, int) override {}
    void SystemExclusive(uint32_t, const uint8_t*, size_t) override {}
    void Wait(uint32_t) override {}
    void DrainAndWait() override {}
    void StopSong() override { calls.push_back("stop"); }
    void AcceptSongEntries() override { calls.push_back("accept"); }

    // Tests compare the whole list, so an extra, missing or reordered call fails them.
    std::vector<std::string> calls;
};

class TransportTest : public testing::Test {
  protected:
    // Must stay above transport, which is built from it: members are constructed in order and
    // destroyed in reverse, so the log is there for the transport's whole life.
    StopLog queue;
    Transport transport{queue};
};

// One thread plays both the commands and the worker, so the worker's lateness is just an order of
// calls and the test needs no timing. The id from Begin ties each worker call to its run.
TEST_F(TransportTest, AWorkerWhoseRunWasStoppedEndsNothingOfTheRunAfterIt) {
    const uint64_t first = transport.Begin();
    transport.StartSounding(first, {});
    ASSERT_TRUE(transport.Stop(0, true, {}));  // a jump
    // The new id is dropped because only calls with the old one follow; none of them may touch
    // this run.
    transport.Begin();

    // The first run's worker, late: its merge had run out just as the jump came.
    transport.StartSounding(first, {});
    const sequencer::RunEnd end = transport.Finish(first, RunOutcome::PlayedOut);
    EXPECT_TRUE(end.stopped);
    EXPECT_FALSE(end.announce) << "a replaced run hands its announcement on";
    EXPECT_TRUE(transport.Playing()) << "the jump's run plays on";
    EXPECT_FALSE(transport.Sounding()) << "the jump's run has not begun to sound";
    // Still 1: the late Finish must not clear the flag for the run that is now current.
    EXPECT_EQ(transport.GoOn().load(), 1);
    EXPECT_FALSE(transport.SongEnded());
    // The single stop comes from the jump; the late Finish adds neither a second stop nor an
    // accept.
    EXPECT_EQ(queue.calls, (std::vector<std::string>{"stop"}));
}

TEST_F(TransportTest, StartedIsAnnouncedOnceAcrossAJumpAndEndedOnceAtTheEnd) {
    const uint64_t first = transport.Begin();
    EXPECT_TRUE(transport.Announce(first));
    // The jump comes before any StartSounding, so the announcement is handed on even by a run that
    // never sounded.
    transport.Stop(0, true, {});
    EXPECT_FALSE(transport.Finish(first, RunOutcome::Interrupted).announce);
    const uint64_t second = transport.Begin();
    EXPECT_FALSE(transport.Announce(second)) << "the window already shows the song playing";
    transport.StartSounding(second, {});
    const sequencer::RunEnd end = transport.Finish(second, RunOutcome::PlayedOut);
    EXPECT_FALSE(end.stopped);
    EXPECT_TRUE(end.announce);
    EXPECT_FALSE(transport.Playing());
    EXPECT_TRUE(transport.SongEnded());
    EXPECT_TRUE(transport.Announce(transport.Begin())) << "the next run starts afresh";
}

// SongEnded is false after a run that sounded and was stopped, and a second run stopped before
// StartSounding keeps that false. A refused run turns it true although it never sounded either.
TEST_F(TransportTest, AStopThatComesBeforeTheRunSoundsLeavesWhetherTheSongEndedAsItWas) {
    const uint64_t first = transport.Begin();
    transport.StartSounding(first, {});
    transport.Stop(0, false, {});
    transport.Finish(first, RunOutcome::Interrupted);
    ASSERT_FALSE(transport.SongEnded()) << "stopped part way: Continue is offered";

    const uint64_t second = transport.Begin();
    transport.Stop(0, false, {});
    EXPECT_TRUE(transport.Finish(second, RunOutcome::Interrupted).stopped);
    EXPECT_FALSE(transport.SongEnded());
    const uint64_t refused = transport.Begin();
    transport.Finish(refused, RunOutcome::Refused);
    EXPECT_TRUE(transport.SongEnded()) << "a song that cannot be loaded leaves nothing";
}

struct IdleStopCase {
    const char* name;
    bool workerFinishing;  // the run is over, its worker not yet done
    std::vector<std::string> calls;
    // Compared only when workerFinishing is true; the false in the NoWorker case is a filler.
    bool workerSeesItCarriedOut;
};

class IdleStop : public TransportTest, public testing::WithParamInterface<IdleStopCase> {};

TEST_P(IdleStop, SilencesAndTakesSongEntriesAgainOnceNoWorkerCanQueue) {
    const uint64_t run = transport.Begin();
    transport.Finish(run, RunOutcome::PlayedOut);
    // Finish ends the run, but the worker counts as present until WorkerDone; StopIdle is tried on
    // both sides of that call.
    if (!GetParam().workerFinishing) transport.WorkerDone();
    transport.StopIdle();
    // Checked before the late WorkerDone: while a worker remains, StopIdle may silence the queue
    // but must hold back the accept.
    EXPECT_EQ(queue.calls, GetParam().calls);
    if (GetParam().workerFinishing) {
        EXPECT_EQ(transport.WorkerDone(), GetParam().workerSeesItCarriedOut);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, IdleStop,
                         testing::Values(IdleStopCase{"NoWorker", false, {"stop", "accept"}, false},
                                         IdleStopCase{"WorkerFinishing", true, {"stop"}, true}),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace

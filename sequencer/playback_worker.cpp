// The worker bodies: the measurer that learns a song's length, and the runs of Play, Continue
// and a jump.
#include <algorithm>
#include <cmath>

#include "sequencer/sequencer_state.h"
#include "sequencer/worker_steps.h"
#include "song/parse_report.h"

namespace sequencer {

namespace {

// Checkpoints may take about as much memory as the song's data, and never less than this.
constexpr size_t CheckpointFloor = 1 << 20;

void Post(Sequencer& sequencer, int message) {
    if (sequencer.post) sequencer.post(message);
}

void ReleaseTable(Sequencer& sequencer) {
    sequencer.table.tracks.clear();
    sequencer.table.tracks.shrink_to_fit();
    sequencer.table.trackCount = 0;
    sequencer.merge = MergeState{};
    sequencer.survey = SongSurvey{};
    sequencer.loaded = false;
}

// The format rule; returns the number of tracks to load. Format 1 and 2 play every track.
int TracksToLoad(Sequencer& sequencer, bool warn) {
    const song::SongHeader& header = sequencer.header;
    if (header.format == 0 && header.trackCount > 1) {
        if (warn) Post(sequencer, UM_TRACK_COUNT_INVALID);
        return 1;
    }
    return header.trackCount;
}

size_t SongBytes(const TrackTable& table) {
    size_t bytes = 0;
    for (const song::TrackSlot& slot : table.tracks) bytes += slot.buffer.size();
    return bytes;
}

}  // namespace

LoadOutcome LoadSong(Sequencer& sequencer, const std::atomic<int>& goOn, bool warn) {
    ReleaseTable(sequencer);
    song::SongFile* file = sequencer.songFile;
    if (file == nullptr) return LoadOutcome::BadTrack;
    file->Rewind();
    song::ReadSongHeader(*file, sequencer.header);
    // The file may have changed on disk since the open check: a header that no longer reads,
    // announces no tracks, or gives ticks no length is refused here, before anything is queued.
    if (sequencer.header.trackCount <= 0 || !DivisionHasTickLength(sequencer.header.division))
        return LoadOutcome::BadHeader;
    const int trackCount = TracksToLoad(sequencer, warn);
    TrackTable& table = sequencer.table;
    table.tracks.resize(static_cast<size_t>(trackCount));
    for (int i = 0; i < trackCount; ++i) {
        // Loading takes no time worth stopping for.
        if (!song::LoadTrack(*file, table.tracks[static_cast<size_t>(i)]))
            return LoadOutcome::BadTrack;
    }
    table.trackCount = trackCount;
    const size_t budget = std::max(SongBytes(table), CheckpointFloor);
    if (!SurveySong(table, sequencer.decoder, sequencer.header.division, sequencer.survey, budget,
                    &goOn))
        return LoadOutcome::Stopped;
    sequencer.lengthMicros.store(sequencer.survey.lengthMicros, std::memory_order_release);
    sequencer.loaded = true;
    return LoadOutcome::Loaded;
}

void StopMeasuring(Sequencer& sequencer) {
    sequencer.measuring.store(0, std::memory_order_release);
    sequencer.measurer.Wait();
}

void MeasureWorker(Sequencer& sequencer) {
    song::MutedParseReports muted;  // Play reports them
    LoadSong(sequencer, sequencer.measuring, false);
}

namespace {

// Before a run queues anything: the measurer is gone, every stop so far has been carried out, and
// nothing an earlier run sounded is reported any more.
void BeginRun(Sequencer& sequencer) {
    StopMeasuring(sequencer);
    sequencer.target.WaitStopSettled();
    sequencer.target.ResetSounded();
    // Every stop so far is carried out: this run's entries are not discarded with one.
    sequencer.target.AcceptSongEntries();
}

// A stopped run, once the stop has been carried out on the device: what has sounded is final,
// and Continue goes on after it, by the time that passed from it to the stop. With nothing
// sounded yet, from the run's start.
void TakeStopPoint(Sequencer& sequencer) {
    const mpu::SoundedPosition sounded = sequencer.target.Sounded();
    const double stopAt = sequencer.transport.StopTime();
    const RunStart start = sequencer.transport.LastStart();
    SongPosition point;
    point.bySequence = true;
    double since;
    if (sounded.sequence != 0) {
        point.lastSequence = sounded.sequence;
        point.micros = sounded.songMicros;
        since = stopAt - sounded.soundedAt;
    } else {
        point.lastSequence = start.sequence;
        point.micros = start.songMicros;
        since = stopAt - start.clock;
    }
    point.micros += static_cast<int64_t>(std::llround(std::max(since, 0.0) * 1e6));
    point.micros = std::min(point.micros, sequencer.survey.lengthMicros);
    sequencer.continuePoint = point;
    sequencer.continueMicros.store(point.micros, std::memory_order_release);
}

// Every run ends here. sounded: it had begun to queue the song, so a stop leaves a point to
// continue from. refusal: the message a refused song is reported with.
void EndRun(Sequencer& sequencer, uint64_t run, RunOutcome outcome, bool sounded,
            int refusal = UM_BAD_TRACK_HEADER) {
    if (outcome == RunOutcome::Refused) {
        // A song that cannot be loaded leaves nothing to continue: the table it replaced is gone.
        ReleaseTable(sequencer);
        Post(sequencer, refusal);
    } else if (outcome == RunOutcome::PlayedOut) {
        // Set before the run counts as over, so the display goes from the end's sounding straight
        // to the end.
        sequencer.continuePoint = SongPosition{false, 0, sequencer.survey.lengthMicros};
        sequencer.continueMicros.store(sequencer.survey.lengthMicros, std::memory_order_release);
    }
    const RunEnd end = sequencer.transport.Finish(run, outcome);
    if (end.stopped) {
        // The queue was asked to stop before the run counted as stopped.
        sequencer.target.WaitStopSettled();
        if (sounded) TakeStopPoint(sequencer);
        // Entries are taken again only once the stop is carried out: those taken earlier could go
        // with it.
        sequencer.target.AcceptSongEntries();
    }
    if (end.announce) Post(sequencer, UM_PLAYBACK_ENDED);
    // A Stop with nothing playing may have come since the run was over.
    if (sequencer.transport.WorkerDone()) {
        sequencer.target.WaitStopSettled();
        sequencer.target.AcceptSongEntries();
    }
}

// Queues the song from where the merge and dispatcher stand, to its end or a stop. At the end the
// run waits until the song's last event has sounded.
void PlayOn(Sequencer& sequencer, uint64_t run, int64_t startMicros) {
    sequencer.transport.StartSounding(
        run, RunStart{startMicros, sequencer.target.Now(), sequencer.merge.sequence});
    const MergeEnd merged = MergeTracks(sequencer.table, sequencer.merge, sequencer.decoder,
                                        sequencer.dispatcher, sequencer.transport.GoOn());
    RunOutcome outcome = RunOutcome::Interrupted;
    if (merged == MergeEnd::Exhausted) {
        // It may have left notes of its own sounding.
        sequencer.target.ReleaseSounding();
        sequencer.target.DrainAndWait();
        outcome = RunOutcome::PlayedOut;
    }
    EndRun(sequencer, run, outcome, true);
}

// A run from a position: the state there is chased and queued first.
void PlayFrom(Sequencer& sequencer, uint64_t run, const SongPosition& position, bool fromTheTop) {
    const int division = sequencer.header.division;
    ChaseResult chased =
        ChaseTo(sequencer.survey, sequencer.table, sequencer.merge, sequencer.decoder, division,
                position, &sequencer.transport.GoOn());
    if (chased.stopped) {
        EndRun(sequencer, run, RunOutcome::Interrupted, false);
        return;
    }
    if (sequencer.transport.Announce(run)) Post(sequencer, UM_PLAYBACK_STARTED);
    if (fromTheTop) {
        sequencer.dispatcher.StartSong(division);
        sequencer.dispatcher.QueueStartState(sequencer.survey.changes);
    } else {
        sequencer.dispatcher.StartAt(division, chased.clock, chased.startMicros);
        sequencer.dispatcher.QueueStartState(sequencer.survey.changes);
        sequencer.dispatcher.QueueChasedState(chased.chase, sequencer.survey);
    }
    sequencer.continueMicros.store(chased.startMicros, std::memory_order_release);
    PlayOn(sequencer, run, chased.startMicros);
}

// The message a song that cannot be loaded is refused with.
int RefusalOf(LoadOutcome load) {
    return load == LoadOutcome::BadHeader ? UM_BAD_SONG_HEADER : UM_BAD_TRACK_HEADER;
}

RunOutcome OutcomeOf(LoadOutcome load) {
    return load == LoadOutcome::Stopped ? RunOutcome::Interrupted : RunOutcome::Refused;
}

}  // namespace

void PlayRun(Sequencer& sequencer, uint64_t run) {
    BeginRun(sequencer);
    const LoadOutcome outcome = LoadSong(sequencer, sequencer.transport.GoOn(), true);
    if (outcome != LoadOutcome::BadHeader && outcome != LoadOutcome::BadTrack) {
        sequencer.continuePoint = SongPosition{};
        sequencer.continueMicros.store(0, std::memory_order_release);
    }
    if (outcome != LoadOutcome::Loaded) {
        EndRun(sequencer, run, OutcomeOf(outcome), false, RefusalOf(outcome));
        return;
    }
    PlayFrom(sequencer, run, SongPosition{}, true);
}

void ContinueRun(Sequencer& sequencer, uint64_t run) {
    BeginRun(sequencer);
    if (!sequencer.loaded) {
        const LoadOutcome outcome = LoadSong(sequencer, sequencer.transport.GoOn(), true);
        if (outcome != LoadOutcome::Loaded) {
            EndRun(sequencer, run, OutcomeOf(outcome), false, RefusalOf(outcome));
            return;
        }
        // A song never played here starts from the top unless a jump moved the point.
    }
    const SongPosition point = sequencer.continuePoint;
    const bool fromTheTop = !point.bySequence && point.micros <= 0;
    PlayFrom(sequencer, run, point, fromTheTop);
}

}  // namespace sequencer

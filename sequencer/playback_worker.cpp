// The worker bodies: the measurer that learns a song's length, and the runs of Play, Continue
// and a jump.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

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

// A song that cannot be loaded leaves nothing to continue: the table it replaced is gone.
void FailPlay(Sequencer& sequencer, LoadOutcome outcome) {
    ReleaseTable(sequencer);
    sequencer.songEnded.store(1, std::memory_order_release);
    Post(sequencer, outcome == LoadOutcome::BadHeader ? UM_BAD_SONG_HEADER : UM_BAD_TRACK_HEADER);
    sequencer.playing.store(0, std::memory_order_release);
    sequencer.runActive.store(false, std::memory_order_release);
    sequencer.restarting.store(false, std::memory_order_release);
    sequencer.announced.store(0, std::memory_order_release);
    Post(sequencer, UM_PLAYBACK_ENDED);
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
void BeginRun(Sequencer& sequencer, bool continuing) {
    StopMeasuring(sequencer);
    sequencer.target.WaitStopSettled();
    if (continuing && sequencer.continueFromSounded) TakeSoundedStopPoint(sequencer);
    sequencer.continueFromSounded = false;
    sequencer.target.ResetSounded();
    // Every stop so far is carried out: this run's entries are not discarded with one.
    if (sequencer.target.StopsOnItsOwn()) sequencer.target.AcceptSongEntries();
}

void AnnounceStart(Sequencer& sequencer) {
    sequencer.restarting.store(false, std::memory_order_release);
    if (sequencer.announced.exchange(1, std::memory_order_acq_rel) == 0)
        Post(sequencer, UM_PLAYBACK_STARTED);
}

void AnnounceEnd(Sequencer& sequencer) {
    // A run replaced by a jump hands its "started" to the next run.
    if (sequencer.restarting.load(std::memory_order_acquire)) return;
    sequencer.announced.store(0, std::memory_order_release);
    Post(sequencer, UM_PLAYBACK_ENDED);
}

// A stopped run whose queue stops the song by itself: once the stop is carried out, what has
// sounded is final.
void TakeStopPoint(Sequencer& sequencer) {
    QueueTarget& target = sequencer.target;
    if (!target.KnowsSounded()) {
        // With no word of what sounded, the merge itself stands where Continue goes on.
        sequencer.continuePoint =
            SongPosition{true, sequencer.merge.sequence,
                         SongMicrosAt(sequencer.dispatcher.Clock(), sequencer.merge.songTick)};
        sequencer.continueMicros.store(sequencer.continuePoint.micros, std::memory_order_release);
        return;
    }
    // Otherwise the point is taken from what has sounded when Continue comes, after the Stop
    // command has flushed the queue. Said here as well as by Stop: Playing is cleared before Stop
    // looks whether the run was sounding, and this run may have ended by then.
    if (!target.StopsOnItsOwn()) {
        sequencer.continueFromSounded = true;
        return;
    }
    // Playing is cleared before the stop is asked of the queue: until it has been, the device
    // plays on, and a point taken now would play those events again on Continue.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (sequencer.stopsDone.load(std::memory_order_seq_cst) == sequencer.runStops &&
           std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    target.WaitStopSettled();
    TakeSoundedStopPoint(sequencer);
}

}  // namespace

void TakeSoundedStopPoint(Sequencer& sequencer) {
    const mpu::SoundedPosition sounded = sequencer.target.Sounded();
    const double stopAt = sequencer.stopAt.load(std::memory_order_acquire);
    SongPosition point;
    point.bySequence = true;
    double since;
    if (sounded.sequence != 0) {
        point.lastSequence = sounded.sequence;
        point.micros = sounded.songMicros;
        since = stopAt - sounded.soundedAt;
    } else {
        point.lastSequence = sequencer.runStartSequence.load(std::memory_order_relaxed);
        point.micros = sequencer.runStartMicros.load(std::memory_order_relaxed);
        since = stopAt - sequencer.runStartClock.load(std::memory_order_relaxed);
    }
    point.micros += static_cast<int64_t>(std::llround(std::max(since, 0.0) * 1e6));
    point.micros = std::min(point.micros, sequencer.survey.lengthMicros);
    sequencer.continuePoint = point;
    sequencer.continueMicros.store(point.micros, std::memory_order_release);
}

namespace {

// The worker was stopped before its run began: the Continue point stays, and the queue may take
// the main thread's entries again.
void EndUnstarted(Sequencer& sequencer) {
    sequencer.playing.store(0, std::memory_order_release);
    sequencer.runActive.store(false, std::memory_order_release);
    AnnounceEnd(sequencer);
}

// Queues the song from where the merge and dispatcher stand, to its end or a stop.
void PlayOn(Sequencer& sequencer, int64_t startMicros) {
    sequencer.runStartMicros.store(startMicros, std::memory_order_relaxed);
    sequencer.runStartSequence.store(sequencer.merge.sequence, std::memory_order_relaxed);
    sequencer.runStartClock.store(sequencer.target.Now(), std::memory_order_relaxed);
    sequencer.sounding.store(true, std::memory_order_release);
    MergeTracks(sequencer.table, sequencer.merge, sequencer.decoder, sequencer.dispatcher,
                sequencer.playing, sequencer.songEnded);
    bool stopped = sequencer.songEnded.load(std::memory_order_acquire) == 0;
    if (!stopped) {
        const uint64_t stops = sequencer.stopCount.load(std::memory_order_acquire);
        // It may have left notes of its own sounding.
        sequencer.target.ReleaseSounding();
        sequencer.target.DrainAndWait();
        // A stop while the song's last entries go out leaves the rest to Continue.
        stopped = sequencer.stopCount.load(std::memory_order_acquire) != stops;
        if (stopped) sequencer.songEnded.store(0, std::memory_order_release);
    }
    if (stopped) {
        TakeStopPoint(sequencer);
    } else {
        sequencer.continuePoint = SongPosition{false, 0, sequencer.survey.lengthMicros};
        sequencer.continueMicros.store(sequencer.survey.lengthMicros, std::memory_order_release);
    }
    sequencer.sounding.store(false, std::memory_order_release);
    if (!stopped) sequencer.runActive.store(false, std::memory_order_release);
    AnnounceEnd(sequencer);
}

// A run from a position: the state there is chased and queued first.
void PlayFrom(Sequencer& sequencer, const SongPosition& position, bool fromTheTop) {
    const int division = sequencer.header.division;
    ChaseResult chased = ChaseTo(sequencer.survey, sequencer.table, sequencer.merge,
                                 sequencer.decoder, division, position, &sequencer.playing);
    if (chased.stopped) {
        EndUnstarted(sequencer);
        return;
    }
    AnnounceStart(sequencer);
    if (fromTheTop) {
        sequencer.dispatcher.StartSong(division);
        sequencer.dispatcher.QueueStartState(sequencer.survey.changes);
    } else {
        sequencer.dispatcher.StartAt(division, chased.clock, chased.startMicros);
        sequencer.dispatcher.QueueStartState(sequencer.survey.changes);
        sequencer.dispatcher.QueueChasedState(chased.chase, sequencer.survey);
    }
    sequencer.continueMicros.store(chased.startMicros, std::memory_order_release);
    PlayOn(sequencer, chased.startMicros);
}

}  // namespace

void PlayWorker(Sequencer& sequencer) {
    BeginRun(sequencer, false);
    const LoadOutcome outcome = LoadSong(sequencer, sequencer.playing, true);
    if (outcome == LoadOutcome::BadHeader || outcome == LoadOutcome::BadTrack) {
        FailPlay(sequencer, outcome);
        return;
    }
    sequencer.continuePoint = SongPosition{};
    sequencer.continueMicros.store(0, std::memory_order_release);
    if (outcome == LoadOutcome::Stopped) {
        EndUnstarted(sequencer);
        return;
    }
    PlayFrom(sequencer, SongPosition{}, true);
}

void ContinueWorker(Sequencer& sequencer) {
    BeginRun(sequencer, true);
    if (!sequencer.loaded) {
        const LoadOutcome outcome = LoadSong(sequencer, sequencer.playing, true);
        if (outcome == LoadOutcome::BadHeader || outcome == LoadOutcome::BadTrack) {
            FailPlay(sequencer, outcome);
            return;
        }
        if (outcome == LoadOutcome::Stopped) {
            EndUnstarted(sequencer);
            return;
        }
        // A song never played here starts from the top unless a jump moved the point.
    }
    const SongPosition point = sequencer.continuePoint;
    if (point.bySequence && !sequencer.target.KnowsSounded()) {
        // Without word of what sounded the merge goes on where it stopped, as it was.
        AnnounceStart(sequencer);
        PlayOn(sequencer, sequencer.continueMicros.load(std::memory_order_relaxed));
        return;
    }
    const bool fromTheTop = !point.bySequence && point.micros <= 0;
    PlayFrom(sequencer, point, fromTheTop);
}

}  // namespace sequencer

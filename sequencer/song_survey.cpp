/*
 * Merges a song's tracks without sounding anything, first to survey the song, then to bring
 * playback to a chosen position. The survey runs from start to end, measuring the length and
 * leaving checkpoints of the tracks, decoder, clock and channel state. A chase restores the last
 * usable checkpoint, or the start, and merges on from there to its target. Both pass the events
 * through the same sink, which keeps clock and chase state in step with the merge. A chase needs
 * the survey made from the same table, as the saved marks are matched to tracks by index alone.
 */
#include "sequencer/song_survey.h"

#include <algorithm>

#include "song/parse_report.h"

namespace sequencer {

namespace {

// Counted in merged events, not ticks. Thinning doubles the spacing in use: 4096, 8192, 16384.
constexpr uint64_t FirstCheckpointInterval = 4096;

// Takes what a chase needs from the merged events: channel state, tempo map, time signature,
// and, while surveying, the system-exclusive messages and what the song changes.
class ChaseSink final : public MergeSink {
  public:
    // The limit is held by reference because OnTempo moves it while the merge it bounds is
    // running. A negative targetMicros means no time target; a null recording means a chase, which
    // leaves the survey unchanged.
    ChaseSink(ChaseState& state, SongClock& clock, MergeLimit& limit, int64_t targetMicros,
              SongSurvey* recording)
        : state_(state),
          clock_(clock),
          limit_(limit),
          targetMicros_(targetMicros),
          recording_(recording) {}

    void BeforeEvent(uint64_t, uint64_t) override {}
    void OnChannelMessage(uint64_t, uint8_t status, uint8_t data1, uint8_t data2) override {
        // Must come before the state is updated, so that the message is compared with what was in
        // force before it.
        if (recording_ != nullptr)
            NoteSongChange(recording_->changes, state_, status, data1, data2);
        ChaseChannelMessage(state_, status, data1, data2);
    }
    // Example: at 96 ticks per quarter and 120 bpm, a target of 2 s is tick 384. A change to 60
    // bpm at tick 192, which is 1 s in, leaves 96 ticks for the second still to go, so the limit
    // moves to 288.
    void OnTempo(uint64_t tick, uint32_t microsecondsPerQuarter) override {
        if (clock_.timeCode) return;
        SetSongTempo(clock_, tick, microsecondsPerQuarter);
        state_.tempo = microsecondsPerQuarter;
        // The target's tick moves with the tempo map.
        if (targetMicros_ >= 0) limit_.tickLimit = FirstTickAtOrAfter(clock_, targetMicros_);
    }
    void OnTimeSignature(uint64_t, uint8_t numerator, uint8_t, uint8_t clocksPerClick) override {
        state_.numerator = numerator;
        state_.clocksPerClick = clocksPerClick;
    }
    void OnSystemExclusive(uint64_t, const uint8_t* message, size_t length) override {
        // Counted in a chase too, where nothing is stored: the count says how many of the survey's
        // recorded messages lie before the position.
        ++state_.sysexCount;
        if (recording_ == nullptr) return;
        // The offset is taken before the bytes are appended. An offset, unlike a pointer, stays
        // good when the byte vector grows.
        recording_->sysex.push_back({recording_->sysexBytes.size(), length});
        recording_->sysexBytes.insert(recording_->sysexBytes.end(), message, message + length);
    }

  private:
    ChaseState& state_;
    SongClock& clock_;
    MergeLimit& limit_;
    int64_t targetMicros_;
    SongSurvey* recording_;
};

size_t CheckpointBytes(const TrackTable& table) {
    return sizeof(Checkpoint) + static_cast<size_t>(table.trackCount) * sizeof(TrackMark);
}

void TakeCheckpoint(SongSurvey& survey, const TrackTable& table, const MergeState& merge,
                    const song::DecoderState& decoder, const SongClock& clock,
                    const ChaseState& chase) {
    // The marks of all checkpoints share one vector, one per track, so the current size is where
    // this point's marks begin. With 3 tracks the second checkpoint starts at mark 3.
    Checkpoint point{merge.sequence,       merge.songTick, SongMicrosAt(clock, merge.songTick),
                     merge.exhaustedCount, clock,          chase,
                     survey.marks.size()};
    survey.checkpoints.push_back(point);
    for (int i = 0; i < table.trackCount; ++i) {
        const song::TrackSlot& slot = table.tracks[static_cast<size_t>(i)];
        const size_t index = static_cast<size_t>(i);
        survey.marks.push_back(
            {slot.nextTick, static_cast<uint32_t>(slot.position),
             index < decoder.runningStatus.size() ? decoder.runningStatus[index] : uint8_t{0},
             slot.pendingDelta != song::TrackExhausted});
    }
}

// Keeps every second checkpoint and doubles the spacing.
void ThinCheckpoints(SongSurvey& survey, int trackCount) {
    const size_t perPoint = static_cast<size_t>(trackCount);
    size_t kept = 0;
    // Starting at index 1 keeps the later of each pair: points at 4096, 8192, 12288 and 16384
    // leave 8192 and 16384. The kept index stays below i, so marks are copied down without
    // overwriting any still to be read.
    for (size_t i = 1; i < survey.checkpoints.size(); i += 2, ++kept) {
        Checkpoint point = survey.checkpoints[i];
        std::copy_n(survey.marks.begin() + static_cast<std::ptrdiff_t>(point.firstMark), perPoint,
                    survey.marks.begin() + static_cast<std::ptrdiff_t>(kept * perPoint));
        point.firstMark = kept * perPoint;
        survey.checkpoints[kept] = point;
    }
    survey.checkpoints.resize(kept);
    survey.marks.resize(kept * perPoint);
    survey.interval *= 2;
}

void RestoreStart(TrackTable& table, MergeState& merge, song::DecoderState& decoder, int division,
                  SongClock& clock, ChaseState& chase) {
    RewindTracks(table, merge);
    song::ResetDecoderState(decoder, table.trackCount);
    StartSongClock(clock, division);
    chase = ChaseState{};
}

void RestoreCheckpoint(const SongSurvey& survey, const Checkpoint& point, TrackTable& table,
                       MergeState& merge, song::DecoderState& decoder, SongClock& clock,
                       ChaseState& chase) {
    // The reset comes before the loop, which then fills in each track's running status. No open
    // system-exclusive data needs restoring, as no checkpoint is taken inside such a message.
    song::ResetDecoderState(decoder, table.trackCount);
    merge.heap.Clear();
    for (int i = 0; i < table.trackCount; ++i) {
        const size_t index = static_cast<size_t>(i);
        const TrackMark& mark = survey.marks[point.firstMark + index];
        song::TrackSlot& slot = table.tracks[index];
        slot.position = mark.position;
        slot.nextTick = mark.nextTick;
        slot.pendingDelta = mark.live ? 0 : song::TrackExhausted;
        decoder.runningStatus[index] = mark.runningStatus;
        // Exhausted tracks stay out of the heap. Entries go in by track number and are ordered
        // once, after the loop.
        if (mark.live) merge.heap.Append({mark.nextTick, static_cast<uint32_t>(i)});
    }
    merge.heap.Order();
    merge.sequence = point.sequence;
    merge.songTick = point.songTick;
    merge.exhaustedCount = point.exhaustedCount;
    clock = point.clock;
    chase = point.chase;
}

}  // namespace

// Uses a merge state of its own but moves the table's tracks and the decoder, so a chase must
// reposition them before playing. Returns false on a stop, with the survey only partly filled.
bool SurveySong(TrackTable& table, song::DecoderState& decoder, int division, SongSurvey& survey,
                size_t checkpointBudget, const std::atomic<int>* playing) {
    song::MutedParseReports muted;
    survey = SongSurvey{};
    survey.interval = FirstCheckpointInterval;
    const size_t perPoint = CheckpointBytes(table);
    // When not even one checkpoint fits the budget, none is taken and each chase starts from the
    // top.
    const bool takePoints = perPoint <= checkpointBudget;

    MergeState merge;
    SongClock clock;
    ChaseState chase;
    RestoreStart(table, merge, decoder, division, clock, chase);
    MergeLimit limit;
    ChaseSink sink(chase, clock, limit, -1, &survey);
    for (;;) {
        const uint64_t last = survey.checkpoints.empty() ? 0 : survey.checkpoints.back().sequence;
        // Thinning an odd number of points drops the newest, so the last one kept can lie well
        // behind the merge. The second term makes each round advance by at least one event.
        if (takePoints) limit.lastSequence = std::max(last + survey.interval, merge.sequence + 1);
        MergeEnd end = MergeUntil(table, merge, decoder, sink, limit, playing);
        if (end == MergeEnd::Stopped) return false;
        if (end == MergeEnd::Exhausted) break;
        // A track in the middle of a system-exclusive message sent in packets holds data no
        // checkpoint keeps; the checkpoint waits for the message to end.
        while (!decoder.openSysex.empty() && end == MergeEnd::AtLimit) {
            limit.lastSequence = merge.sequence + 1;
            end = MergeUntil(table, merge, decoder, sink, limit, playing);
        }
        if (end == MergeEnd::Stopped) return false;
        if (end == MergeEnd::Exhausted) break;
        TakeCheckpoint(survey, table, merge, decoder, clock, chase);
        if (survey.checkpoints.size() * perPoint > checkpointBudget)
            ThinCheckpoints(survey, table.trackCount);
    }
    survey.eventCount = merge.sequence;
    survey.lengthMicros = merge.sequence > 0 ? SongMicrosAt(clock, merge.songTick) : 0;
    survey.complete = true;
    return true;
}

ChaseResult ChaseTo(const SongSurvey& survey, TrackTable& table, MergeState& merge,
                    song::DecoderState& decoder, int division, const SongPosition& target,
                    const std::atomic<int>* playing) {
    song::MutedParseReports muted;
    ChaseResult result;
    // The last checkpoint that lies wholly before the target.
    const auto& points = survey.checkpoints;
    // A checkpoint exactly at lastSequence is usable, since that event has already sounded. One
    // exactly at the target time is not: events at that time are still to be played, and some may
    // already be merged into it.
    auto after = target.bySequence
                     ? std::upper_bound(points.begin(), points.end(), target.lastSequence,
                                        [](uint64_t sequence, const Checkpoint& point) {
                                            return sequence < point.sequence;
                                        })
                     : std::lower_bound(points.begin(), points.end(), target.micros,
                                        [](const Checkpoint& point, int64_t micros) {
                                            return point.lastMicros < micros;
                                        });
    if (after == points.begin()) {
        RestoreStart(table, merge, decoder, division, result.clock, result.chase);
    } else {
        RestoreCheckpoint(survey, *(after - 1), table, merge, decoder, result.clock, result.chase);
    }

    MergeLimit limit;
    int64_t targetMicros = -1;
    if (target.bySequence) {
        limit.lastSequence = target.lastSequence;
    } else {
        // Besides refusing times before the start, this keeps the value from being negative, which
        // the sink would take as no time target.
        targetMicros = std::max<int64_t>(target.micros, 0);
        limit.tickLimit = FirstTickAtOrAfter(result.clock, targetMicros);
    }
    ChaseSink sink(result.chase, result.clock, limit, targetMicros, nullptr);
    if (MergeUntil(table, merge, decoder, sink, limit, playing) == MergeEnd::Stopped) {
        result.stopped = true;
        return result;
    }
    if (target.bySequence) {
        const int64_t last = merge.sequence > 0 ? SongMicrosAt(result.clock, merge.songTick) : 0;
        // The start is held between the last merged event and the next one waiting, or the song's
        // length if none is. With these at 2.0 s and 2.5 s, a target of 3.0 s starts at 2.5 s, so
        // the next event is not already past.
        const int64_t next = merge.heap.Empty() ? std::max(last, survey.lengthMicros)
                                                : SongMicrosAt(result.clock, merge.heap.Top().tick);
        result.startMicros = std::clamp(target.micros, last, std::max(last, next));
    } else {
        result.startMicros = targetMicros;
    }
    return result;
}

}  // namespace sequencer

// Problems in a song's data: one line each on standard output, and reading goes on with the
// value in hand. Only the playback worker and the open check report, one at a time.
#pragma once

namespace song {

void ReportParseError(const char* text);

// While one lives on a thread, that thread's reports are not printed. The sequencer reads a
// song ahead of its playing (to learn its length and to chase a jump); the problems are reported
// once, when the part of the song that holds them is played.
class MutedParseReports {
public:
    MutedParseReports();
    ~MutedParseReports();
    MutedParseReports(const MutedParseReports&) = delete;
    MutedParseReports& operator=(const MutedParseReports&) = delete;

private:
    bool wasMuted_;
};

}  // namespace song

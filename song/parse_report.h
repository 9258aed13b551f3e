// Problems in a song's data: one line each on standard output, and reading goes on with the
// value in hand. Only the playback worker and the open check report, one at a time.
#pragma once

namespace song {

void ReportParseError(const char* text);

// Takes the reports in place of standard output (tests read them there). Reports come from
// whichever thread reads the song (the open check on the main thread, the playback worker on
// its own), so Report may be called on any thread.
class ParseReportSink {
  public:
    virtual ~ParseReportSink() = default;
    virtual void Report(const char* text) = 0;
};

// While one lives, the reports of every thread go to sink instead of standard output. The sink
// must outlive every thread that may report meanwhile (a test keeps it longer than its
// sequencer). One put in place while another lives hands back to it when it ends. A muted thread
// reports nothing, sink or not.
class RedirectedParseReports {
  public:
    explicit RedirectedParseReports(ParseReportSink& sink);
    ~RedirectedParseReports();
    RedirectedParseReports(const RedirectedParseReports&) = delete;
    RedirectedParseReports& operator=(const RedirectedParseReports&) = delete;

  private:
    ParseReportSink* previous_;
};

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

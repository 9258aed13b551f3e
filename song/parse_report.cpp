#include "song/parse_report.h"

#include <atomic>
#include <cstdio>

namespace song {

namespace {

// Muting belongs to the thread that reads ahead; the sink belongs to the whole program, since the
// worker that plays the song reports on a thread the test never runs on.
thread_local bool reportsMuted = false;
std::atomic<ParseReportSink*> reportSink{nullptr};

}  // namespace

void ReportParseError(const char* text) {
    if (reportsMuted) return;
    ParseReportSink* const sink = reportSink.load(std::memory_order_acquire);
    if (sink != nullptr) {
        sink->Report(text);
    } else {
        std::printf("%s\n", text);
    }
}

RedirectedParseReports::RedirectedParseReports(ParseReportSink& sink)
    : previous_(reportSink.exchange(&sink, std::memory_order_acq_rel)) {}
RedirectedParseReports::~RedirectedParseReports() {
    reportSink.store(previous_, std::memory_order_release);
}

MutedParseReports::MutedParseReports() : wasMuted_(reportsMuted) {
    reportsMuted = true;
}
MutedParseReports::~MutedParseReports() {
    reportsMuted = wasMuted_;
}

}  // namespace song

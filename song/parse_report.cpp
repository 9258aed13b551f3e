#include "song/parse_report.h"

#include <cstdio>

namespace song {

namespace {

thread_local bool reportsMuted = false;
thread_local ParseReportSink* reportSink = nullptr;

}  // namespace

void ReportParseError(const char* text) {
    if (reportsMuted) return;
    if (reportSink != nullptr) {
        reportSink->Report(text);
    } else {
        std::printf("%s\n", text);
    }
}

RedirectedParseReports::RedirectedParseReports(ParseReportSink& sink) : previous_(reportSink) {
    reportSink = &sink;
}
RedirectedParseReports::~RedirectedParseReports() {
    reportSink = previous_;
}

MutedParseReports::MutedParseReports() : wasMuted_(reportsMuted) {
    reportsMuted = true;
}
MutedParseReports::~MutedParseReports() {
    reportsMuted = wasMuted_;
}

}  // namespace song

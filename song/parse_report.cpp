#include "song/parse_report.h"

#include <cstdio>

namespace song {

namespace {

thread_local bool reportsMuted = false;

}  // namespace

void ReportParseError(const char* text) {
    if (!reportsMuted) std::printf("%s\n", text);
}

MutedParseReports::MutedParseReports() : wasMuted_(reportsMuted) { reportsMuted = true; }
MutedParseReports::~MutedParseReports() { reportsMuted = wasMuted_; }

}  // namespace song

#include "song/parse_report.h"

#include <cstdio>

namespace song {

void ReportParseError(const char* text) { std::printf("%s\n", text); }

}  // namespace song

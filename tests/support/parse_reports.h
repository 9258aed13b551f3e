// The parse reports of the test's own thread, collected while one lives: one line each, as the
// program would print them on standard output.
#pragma once

#include <string>

#include "song/parse_report.h"

namespace testsupport {

class CollectedParseReports final : public song::ParseReportSink {
  public:
    CollectedParseReports() : redirect_(*this) {}

    void Report(const char* text) override {
        text_ += text;
        text_ += '\n';
    }
    const std::string& Text() const { return text_; }

  private:
    std::string text_;
    song::RedirectedParseReports redirect_;  // last: reports are taken only once text_ exists
};

}  // namespace testsupport

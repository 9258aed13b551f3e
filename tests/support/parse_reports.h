// The parse reports of every thread, collected while one lives: one line each, as the program
// would print them on standard output. Keep it alive longer than the sequencer whose workers
// report into it.
#pragma once

#include <mutex>
#include <string>

#include "song/parse_report.h"

namespace testsupport {

class CollectedParseReports final : public song::ParseReportSink {
  public:
    CollectedParseReports() : redirect_(*this) {}

    void Report(const char* text) override {
        std::lock_guard<std::mutex> lock(mutex_);
        text_ += text;
        text_ += '\n';
    }
    std::string Text() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return text_;
    }

  private:
    mutable std::mutex mutex_;
    std::string text_;
    song::RedirectedParseReports redirect_;  // last: reports are taken only once text_ exists
};

}  // namespace testsupport

// Parse reports reach a test's sink from whichever thread reads the song, and muting a thread
// that reads ahead keeps only that thread quiet.
#include "song/parse_report.h"

#include <gtest/gtest.h>

#include <thread>

#include "tests/support/parse_reports.h"

namespace {

TEST(ParseReports, AReportOnAnotherThreadReachesTheSink) {
    testsupport::CollectedParseReports reports;
    std::thread worker([] { song::ReportParseError("premature EOF"); });
    worker.join();
    EXPECT_EQ(reports.Text(), "premature EOF\n");
}

TEST(ParseReports, AMutedThreadReportsNothingWhileOthersStillDo) {
    testsupport::CollectedParseReports reports;
    std::thread ahead([] {
        song::MutedParseReports muted;
        song::ReportParseError("unexpected running status");
    });
    ahead.join();
    song::ReportParseError("unexpected byte: 0x80");
    EXPECT_EQ(reports.Text(), "unexpected byte: 0x80\n");
}

TEST(ParseReports, AnInnerSinkHandsBackToTheOuterWhenItEnds) {
    testsupport::CollectedParseReports outer;
    {
        testsupport::CollectedParseReports inner;
        song::ReportParseError("premature EOF");
        EXPECT_EQ(inner.Text(), "premature EOF\n");
    }
    song::ReportParseError("unexpected running status");
    EXPECT_EQ(outer.Text(), "unexpected running status\n");
}

}  // namespace

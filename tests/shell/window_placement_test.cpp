// Where the main window goes at start-up, and the conversion between Qt's geometry and the
// stored positions (origin bottom-left of the primary screen).
#include "shell/window_placement.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

#include "tests/support/case_name.h"

namespace {

using namespace shell;

TEST(ComputedGeometry, SpansTheWidthAQuarterHighWithItsLowerEdgeAtThreeEighths) {
    const struct {
        int width, height;
        SavedWindowPos expected;
    } table[] = {
        {1024, 768, {0, 288, 1024, 192}},
        {800, 600, {0, 225, 800, 150}},
        {800, 601, {0, 225, 800, 150}},  // 225.375 and 150.25 truncated
    };
    for (const auto& row : table) {
        const SavedWindowPos pos = ComputedWindowPos(row.width, row.height);
        EXPECT_EQ(pos.x, row.expected.x);
        EXPECT_EQ(pos.y, row.expected.y) << row.height;
        EXPECT_EQ(pos.cx, row.expected.cx);
        EXPECT_EQ(pos.cy, row.expected.cy) << row.height;
    }
}

TEST(Conversion, FlipsYAroundThePrimaryScreensBottomEdgeBothWays) {
    const QRect primary(0, 0, 1024, 768);
    EXPECT_EQ(ToQtGeometry({0, 288, 1024, 192}, primary), QRect(0, 288, 1024, 192));
    EXPECT_EQ(ToQtGeometry({10, 0, 100, 50}, primary), QRect(10, 718, 100, 50));
    const QRect shifted(1920, 100, 1024, 768);  // a primary screen right of and below another
    const SavedWindowPos pos{-300, 40, 200, 80};
    const QRect qt = ToQtGeometry(pos, shifted);
    EXPECT_EQ(qt, QRect(1620, 748, 200, 80));
    const SavedWindowPos back = FromQtGeometry(qt, shifted);
    EXPECT_EQ(back.x, pos.x);
    EXPECT_EQ(back.y, pos.y);
    EXPECT_EQ(back.cx, pos.cx);
    EXPECT_EQ(back.cy, pos.cy);
}

TEST(StartupGeometry, WithoutAStoredPositionUsesTheComputedGeometry) {
    const QRect primary(0, 0, 1024, 768);
    EXPECT_EQ(StartupGeometry(std::nullopt, {primary}, primary), QRect(0, 288, 1024, 192));
}

TEST(StartupGeometry, KeepsAStoredPositionThatIsAtLeastPartlyOnSomeScreen) {
    const QRect primary(0, 0, 1024, 768);
    const QRect left(-1280, 0, 1280, 1024);
    const std::vector<QRect> screens{primary, left};
    const SavedWindowPos table[] = {
        {100, 100, 640, 200},     // wholly on the primary screen
        {-600, 300, 640, 200},    // across both
        {-1200, -200, 400, 300},  // on the left screen, partly below the desktop
        {1000, 700, 640, 200},    // one corner on the primary screen, the rest off
    };
    for (const SavedWindowPos& pos : table) {
        EXPECT_EQ(StartupGeometry(pos, screens, primary), ToQtGeometry(pos, primary))
            << pos.x << ", " << pos.y;
    }
}

TEST(StartupGeometry, BringsAWindowOnNoScreenBackOntoThePrimaryScreen) {
    const QRect primary(0, 0, 1024, 768);
    const struct {
        SavedWindowPos stored;
        QRect expected;
    } table[] = {
        {{3000, 288, 1024, 192}, QRect(0, 288, 1024, 192)},   // a removed monitor on the right
        {{-2000, 100, 300, 100}, QRect(0, 568, 300, 100)},    // on the left
        {{100, 5000, 300, 100}, QRect(100, 0, 300, 100)},     // above the top
        {{5000, -5000, 4000, 3000}, QRect(0, 0, 1024, 768)},  // too big as well
        {{1024, 0, 100, 100}, QRect(924, 668, 100, 100)},     // touching the edge is not on it
    };
    for (const auto& row : table) {
        const QRect placed = StartupGeometry(row.stored, {primary}, primary);
        EXPECT_EQ(placed, row.expected) << row.stored.x << ", " << row.stored.y;
        EXPECT_TRUE(primary.contains(placed));
    }
}

// Sizes up to the profile's limit of 16,777,215 would have the window allocate gigabytes of
// pixels; whatever is stored, the window is no larger than the screens together and shows on one.
using testsupport::PrintTo;

struct HugeCase {
    const char* description;
    SavedWindowPos stored;
};

class StoredSizeBeyondTheScreens : public testing::TestWithParam<HugeCase> {};

TEST_P(StoredSizeBeyondTheScreens, IsCutToTheScreensAndShowsOnOne) {
    const QRect primary(0, 0, 1024, 768);
    const QRect left(-1280, 0, 1280, 1024);
    for (const std::vector<QRect>& screens : {std::vector<QRect>{primary}, {primary, left}}) {
        QRect desktop;
        for (const QRect& screen : screens) desktop = desktop.united(screen);
        const QRect placed = StartupGeometry(GetParam().stored, screens, primary);
        EXPECT_LE(placed.width(), desktop.width());
        EXPECT_LE(placed.height(), desktop.height());
        EXPECT_TRUE(std::any_of(screens.begin(), screens.end(),
                                [&](const QRect& screen) { return screen.intersects(placed); }))
            << placed.x() << ", " << placed.y();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, StoredSizeBeyondTheScreens,
    testing::Values(HugeCase{"largest width and height at the origin", {0, 0, 16777215, 16777215}},
                    HugeCase{"largest width only", {0, 300, 16777215, 200}},
                    HugeCase{"largest height only", {10, 0, 640, 16777215}},
                    HugeCase{"largest size far off every screen",
                             {-16777215, 16777215, 16777215, 16777215}},
                    HugeCase{"just wider than both screens", {-1280, 0, 2305, 100}}),
    [](const testing::TestParamInfo<HugeCase>& param) {
        return testsupport::CaseName(param.param.description);
    });

}  // namespace

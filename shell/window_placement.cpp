/*
 * Converts window rectangles between the stored bottom-left origin and Qt's top-left one, and
 * keeps them within reach of the screens. StartupGeometry joins the steps: convert, limit the
 * size, then move if no screen shows the window. The order matters, since shrinking keeps Qt's
 * top-left corner and can pull a window off the screen it overlapped.
 */
#include "shell/window_placement.h"

#include <algorithm>

namespace shell {
namespace {

// One past the last row; QRect::bottom() would give one less.
int BottomEdge(const QRect& screen) {
    return screen.y() + screen.height();
}

}  // namespace

SavedWindowPos ComputedWindowPos(int desktopWidth, int desktopHeight) {
    return SavedWindowPos{0, static_cast<int32_t>(desktopHeight * 0.375), desktopWidth,
                          static_cast<int32_t>(desktopHeight * 0.25)};
}

QRect ToQtGeometry(const SavedWindowPos& pos, const QRect& primaryScreen) {
    // pos.y + pos.cy is the window's top edge measured upwards: on a 768 high screen at 0, y 288
    // and height 192 give a Qt y of 768 - 480 = 288.
    return QRect(primaryScreen.x() + pos.x, BottomEdge(primaryScreen) - (pos.y + pos.cy), pos.cx,
                 pos.cy);
}

SavedWindowPos FromQtGeometry(const QRect& geometry, const QRect& primaryScreen) {
    return SavedWindowPos{geometry.x() - primaryScreen.x(),
                          BottomEdge(primaryScreen) - (geometry.y() + geometry.height()),
                          geometry.width(), geometry.height()};
}

QRect BringOntoScreen(const QRect& geometry, const std::vector<QRect>& screens,
                      const QRect& primaryScreen) {
    for (const QRect& screen : screens) {
        // One shared pixel is enough; a window that merely touches a screen's edge does not count.
        if (screen.intersects(geometry)) return geometry;
    }
    // An empty primary screen would shrink the window to nothing.
    if (primaryScreen.isEmpty()) return geometry;
    const int width = std::min(geometry.width(), primaryScreen.width());
    const int height = std::min(geometry.height(), primaryScreen.height());
    // The width is already cut to the screen's, so the upper bound cannot fall below the lower. On
    // a 1920 wide screen at 0, an 800 wide window at x 3000 moves to 1120.
    const int x = std::clamp(geometry.x(), primaryScreen.x(),
                             primaryScreen.x() + primaryScreen.width() - width);
    const int y = std::clamp(geometry.y(), primaryScreen.y(),
                             primaryScreen.y() + primaryScreen.height() - height);
    return QRect(x, y, width, height);
}

QRect FitToScreens(const QRect& geometry, const std::vector<QRect>& screens) {
    QRect desktop;
    for (const QRect& screen : screens) desktop = desktop.united(screen);
    // With no screens the limits would be 0, so the geometry passes unchanged.
    if (desktop.isEmpty()) return geometry;
    return QRect(geometry.x(), geometry.y(), std::min(geometry.width(), desktop.width()),
                 std::min(geometry.height(), desktop.height()));
}

QRect StartupGeometry(const std::optional<SavedWindowPos>& stored,
                      const std::vector<QRect>& screens, const QRect& primaryScreen) {
    if (!stored) {
        return ToQtGeometry(ComputedWindowPos(primaryScreen.width(), primaryScreen.height()),
                            primaryScreen);
    }
    // The size first: a window is drawn whole, and a size of millions from the profile would
    // take gigabytes for pixels no screen can show. Where the bottom-left origin puts the
    // shrunk window is then checked like any other.
    return BringOntoScreen(FitToScreens(ToQtGeometry(*stored, primaryScreen), screens), screens,
                           primaryScreen);
}

}  // namespace shell

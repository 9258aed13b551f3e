#include "shell/window_placement.h"

#include <algorithm>

namespace shell {
namespace {

int BottomEdge(const QRect& screen) {
    return screen.y() + screen.height();
}

}  // namespace

SavedWindowPos ComputedWindowPos(int desktopWidth, int desktopHeight) {
    return SavedWindowPos{0, static_cast<int32_t>(desktopHeight * 0.375), desktopWidth,
                          static_cast<int32_t>(desktopHeight * 0.25)};
}

QRect ToQtGeometry(const SavedWindowPos& pos, const QRect& primaryScreen) {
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
        if (screen.intersects(geometry)) return geometry;
    }
    if (primaryScreen.isEmpty()) return geometry;
    const int width = std::min(geometry.width(), primaryScreen.width());
    const int height = std::min(geometry.height(), primaryScreen.height());
    const int x = std::clamp(geometry.x(), primaryScreen.x(),
                             primaryScreen.x() + primaryScreen.width() - width);
    const int y = std::clamp(geometry.y(), primaryScreen.y(),
                             primaryScreen.y() + primaryScreen.height() - height);
    return QRect(x, y, width, height);
}

QRect StartupGeometry(const std::optional<SavedWindowPos>& stored,
                      const std::vector<QRect>& screens, const QRect& primaryScreen) {
    if (!stored) {
        return ToQtGeometry(ComputedWindowPos(primaryScreen.width(), primaryScreen.height()),
                            primaryScreen);
    }
    return BringOntoScreen(ToQtGeometry(*stored, primaryScreen), screens, primaryScreen);
}

}  // namespace shell

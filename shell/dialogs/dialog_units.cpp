#include "shell/dialogs/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>
#include <vector>

#include "shell/window_placement.h"

namespace shell {

DialogUnits::DialogUnits(const QFont& font)
    : DialogUnits(QFontMetrics(font).averageCharWidth(), QFontMetrics(font).height()) {}

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : averageCharWidth_(averageCharWidth > 0 ? averageCharWidth : 1),
      charHeight_(charHeight > 0 ? charHeight : 1) {}

QRect DialogUnits::ControlRect(const DialogUnitRect& rect, int clientHeightUnits,
                               int extraTop) const {
    // The top edge is converted as a whole so that controls that touch in the template touch on
    // the screen too.
    const int top = extraTop + Vertical(clientHeightUnits) - Vertical(rect.y + rect.cy);
    return {Horizontal(rect.x), top, Horizontal(rect.cx), Vertical(rect.cy)};
}

QRect DesktopGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

namespace {

// Far beyond any screen, and small enough that no sum in the conversion can overflow.
int32_t Tame(int32_t value) {
    return std::clamp<int32_t>(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
}

}  // namespace

QPoint DialogTopLeft(const SavedWindowPos& pos, const QSize& size) {
    const SavedWindowPos corner{Tame(pos.x), Tame(pos.y), size.width(), size.height()};
    const QRect desktop = DesktopGeometry();
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
    // A dialog left on a monitor that is gone would open where nobody can reach it, and being
    // modal it would leave the main window deaf as well.
    return BringOntoScreen(ToQtGeometry(corner, desktop), screens, desktop).topLeft();
}

SavedWindowPos DialogSavedPos(const QRect& geometry) {
    return FromQtGeometry(geometry, DesktopGeometry());
}

}  // namespace shell

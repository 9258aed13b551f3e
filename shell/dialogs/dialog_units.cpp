#include "shell/dialogs/dialog_units.h"

#include <QFont>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <cstdint>

namespace shell {

DialogUnits::DialogUnits(const QFont& font)
    : DialogUnits(QFontMetrics(font).averageCharWidth(), QFontMetrics(font).height()) {}

DialogUnits::DialogUnits(int averageCharWidth, int charHeight)
    : averageCharWidth_(averageCharWidth > 0 ? averageCharWidth : 1),
      charHeight_(charHeight > 0 ? charHeight : 1) {}

QRect DialogUnits::ControlRect(const DialogUnitRect& rect, int clientHeightUnits) const {
    // The top edge is converted as a whole so that controls that touch in the template touch on
    // the screen too.
    const int top = Vertical(clientHeightUnits) - Vertical(rect.y + rect.cy);
    return {Horizontal(rect.x), top, Horizontal(rect.cx), Vertical(rect.cy)};
}

QRect DesktopGeometry() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->virtualGeometry() : QRect(0, 0, 0, 0);
}

SavedWindowPos SavedPosFromGeometry(const QRect& geometry, const QRect& desktop) {
    const int desktopBottom = desktop.y() + desktop.height();
    return {geometry.x() - desktop.x(), desktopBottom - (geometry.y() + geometry.height()),
            geometry.width(), geometry.height()};
}

namespace {

// A position edited by hand may hold any 32-bit values; the sums must not overflow, and Qt takes
// no coordinate beyond its widget size limit.
int ClampCoordinate(int64_t value) {
    return static_cast<int>(std::clamp<int64_t>(value, -QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
}

}  // namespace

QPoint TopLeftFromSavedPos(const SavedWindowPos& pos, int windowHeight, const QRect& desktop) {
    const int64_t desktopBottom = int64_t{desktop.y()} + desktop.height();
    return {ClampCoordinate(int64_t{desktop.x()} + pos.x),
            ClampCoordinate(desktopBottom - pos.y - windowHeight)};
}

}  // namespace shell

// Where the main window goes at start-up, and the conversion between Qt's window geometry
// (origin top-left, y down) and the stored positions (origin at the bottom-left corner of the
// primary screen, y up), done once here.
#pragma once

#include <QRect>
#include <optional>
#include <vector>

#include "shell/settings_profile.h"

namespace shell {

// The default geometry on a desktop of that size: the whole width, a quarter of the height,
// its lower edge at three eighths of the height (1024 x 768: 0, 288, 1024, 192).
SavedWindowPos ComputedWindowPos(int desktopWidth, int desktopHeight);

QRect ToQtGeometry(const SavedWindowPos& pos, const QRect& primaryScreen);
SavedWindowPos FromQtGeometry(const QRect& geometry, const QRect& primaryScreen);

// A window that shows on no screen at all (the monitor it was on is gone, say) cannot be reached
// by the user: it is moved onto the primary screen, and shrunk to fit it. A window that is at
// least partly on some screen stays exactly where it is.
QRect BringOntoScreen(const QRect& geometry, const std::vector<QRect>& screens,
                      const QRect& primaryScreen);

// No larger than the rectangle that holds every screen; where it is is left alone.
QRect FitToScreens(const QRect& geometry, const std::vector<QRect>& screens);

// The stored position when there is one, fitted to the screens and brought onto one, else the
// computed geometry.
QRect StartupGeometry(const std::optional<SavedWindowPos>& stored,
                      const std::vector<QRect>& screens, const QRect& primaryScreen);

}  // namespace shell

// Dialog units: the dialogs are laid out as their templates give them, in dialog units from the
// lower-left corner; Qt places widgets in pixels from the top-left. This is the one place where
// that conversion happens; saved positions go through the main window's conversion
// (window_placement.h).
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

#include "shell/settings_profile.h"

class QFont;

namespace shell {

// A template rectangle: x, y of the lower-left corner and the size, in dialog units.
struct DialogUnitRect {
    int x, y, cx, cy;
};

// A horizontal dialog unit is a quarter of the dialog font's average character width, a vertical
// one an eighth of its height; pixels are truncated toward zero.
class DialogUnits {
  public:
    explicit DialogUnits(const QFont& font);
    DialogUnits(int averageCharWidth, int charHeight);

    int Horizontal(int units) const { return units * averageCharWidth_ / 4; }
    int Vertical(int units) const { return units * charHeight_ / 8; }
    QSize Size(int cx, int cy) const { return {Horizontal(cx), Vertical(cy)}; }
    // A control of the template inside a client area clientHeightUnits high, with extraTop
    // pixels added above the template's top edge.
    QRect ControlRect(const DialogUnitRect& rect, int clientHeightUnits, int extraTop = 0) const;

  private:
    int averageCharWidth_;
    int charHeight_;
};

// The screen whose lower-left corner is the origin of saved positions (as for the main window).
QRect DesktopGeometry();

// Where a dialog of that size goes for a saved position (only its corner counts). The saved
// values come from a file that may have been edited by hand, so they are brought into the range
// Qt takes before the conversion; a dialog that would touch no screen comes onto the primary
// one, as the main window does.
QPoint DialogTopLeft(const SavedWindowPos& pos, const QSize& size);
// The saved position of a dialog's geometry.
SavedWindowPos DialogSavedPos(const QRect& geometry);

}  // namespace shell

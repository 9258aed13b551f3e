// Dialog units and desktop coordinates: the dialogs are laid out as their templates give them,
// in dialog units from the lower-left corner; Qt places widgets in pixels from the top-left.
// These are the only places where either conversion happens.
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
    // A control of the template inside a client area clientHeightUnits high.
    QRect ControlRect(const DialogUnitRect& rect, int clientHeightUnits) const;

private:
    int averageCharWidth_;
    int charHeight_;
};

// The desktop whose lower-left corner is the origin of saved positions: the virtual desktop
// spanning every screen.
QRect DesktopGeometry();

// Saved positions name a window's lower-left corner with y counted up from the desktop's bottom.
SavedWindowPos SavedPosFromGeometry(const QRect& geometry, const QRect& desktop);
QPoint TopLeftFromSavedPos(const SavedWindowPos& pos, int windowHeight, const QRect& desktop);

}  // namespace shell

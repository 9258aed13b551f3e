// Where the position display and the position slider stand: in the free right-hand part of the
// control band, past the "PB " LED (which ends at 21 M), on the row of the spin buttons. Same
// coordinates as keyboard_layout.h (origin bottom-left, y up).
#pragma once

#include "panel/keyboard_layout.h"

namespace panel {

struct PositionLayout {
    Rect text;    // "m:ss / m:ss"
    Rect slider;  // width 0 when the band has no room left for it
};

PositionLayout ComputePositionLayout(const PanelLayout& layout, const FontMetrics& metrics);

}  // namespace panel

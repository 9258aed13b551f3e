#include "panel/position_layout.h"

#include <algorithm>

namespace panel {

namespace {

// In widest characters: the LEDs end at 21; "99:59 / 99:59" needs about 9 in a proportional font.
constexpr int TEXT_LEFT = 22;
constexpr int TEXT_WIDTH = 10;
constexpr int SLIDER_GAP = 1;
constexpr int RIGHT_MARGIN = 1;

}  // namespace

PositionLayout ComputePositionLayout(const PanelLayout& layout, const FontMetrics& metrics) {
    const int m = metrics.charWidth;
    const int a = metrics.lineHeight;
    // The row of the spin buttons.
    const int y0 = layout.channelSpin.y;
    PositionLayout result{};
    result.text = Rect{TEXT_LEFT * m, y0, TEXT_WIDTH * m, a};
    const int sliderLeft = (TEXT_LEFT + TEXT_WIDTH + SLIDER_GAP) * m;
    const int sliderWidth = std::max(0, layout.clientWidth - RIGHT_MARGIN * m - sliderLeft);
    result.slider = Rect{sliderLeft, y0, sliderWidth, a};
    return result;
}

}  // namespace panel

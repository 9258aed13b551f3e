/*
 * Splits a spin box's rectangle into an arrow column on the right and an edit area on the left,
 * and lays out, hit-tests and paints the field from that one split. The rectangle helpers hold the
 * shared geometry, so a change in them moves what the user sees and what the pointer hits
 * together. Controls other than spin boxes go on to the proxied style. MakeSpinFieldLegible
 * installs the style on a field and then searches for a font size that fits the same edit area.
 */
#include "panel/spin_field_style.h"

#include <QFontMetrics>
#include <QLineEdit>
#include <QPainter>
#include <QPolygon>
#include <QSpinBox>
#include <QStyleOptionSpinBox>
#include <algorithm>

namespace panel {
namespace {

constexpr int FrameWidth = 1;
// What a line edit keeps free left and right of its text, whatever its text margins.
constexpr int LineEditHorizontalMargin = 2;
constexpr int SmallestPixelSize = 6;

// Null when the option is null or of another type, so callers test the result before they use it.
const QStyleOptionSpinBox* SpinOption(const QStyleOptionComplex* option) {
    return qstyleoption_cast<const QStyleOptionSpinBox*>(option);
}

QRect ArrowColumn(const QRect& frame) {
    const int width = SpinFieldStyle::ArrowColumnWidth(frame.width(), frame.height());
    // QRect::right() is left + width - 1, so the + 1 makes the column end on the frame's last
    // pixel: in a field 60 wide and 20 high the column is 15 wide and covers x 45 to 59.
    return QRect(frame.right() + 1 - width, frame.top(), width, frame.height());
}

QRect UpArea(const QRect& frame) {
    const QRect column = ArrowColumn(frame);
    return QRect(column.left(), column.top(), column.width(), column.height() / 2);
}

QRect DownArea(const QRect& frame) {
    const QRect column = ArrowColumn(frame);
    // The lower half takes the odd pixel: a column 17 high splits into 8 above and 9 below, with
    // no gap between them.
    const int upHeight = column.height() / 2;
    return QRect(column.left(), column.top() + upHeight, column.width(),
                 column.height() - upHeight);
}

QRect EditArea(const QRect& frame) {
    const QRect column = ArrowColumn(frame);
    // The frame comes off the left, top and bottom; on the right the area ends where the arrow
    // column starts. A field of 60 by 20 leaves 44 by 18. The max keeps a tiny field from giving a
    // negative size.
    return QRect(frame.left() + FrameWidth, frame.top() + FrameWidth,
                 std::max(0, column.left() - frame.left() - FrameWidth),
                 std::max(0, frame.height() - 2 * FrameWidth));
}

void DrawArrow(QPainter& painter, const QRect& area, bool up, const QColor& colour) {
    // A triangle about twice as wide as high, centred in the area inside its frame lines.
    const QRect inner =
        area.adjusted(FrameWidth + 1, FrameWidth + 1, -FrameWidth - 1, -FrameWidth - 1);
    // The lower bounds of 1 keep a shape even in a tiny area. An area of 15 by 10 has an inner
    // part of 11 by 6, so half is 5 and height is 4.
    const int half = std::max(1, std::min(inner.width() / 2, inner.height()));
    const int height = std::max(1, (half + 1) / 2 + (half > 2 ? 1 : 0));
    const int cx = area.left() + area.width() / 2;
    const int top = area.top() + (area.height() - height) / 2;
    QPolygon triangle;
    if (up) {
        triangle << QPoint(cx - half + 1, top + height) << QPoint(cx + half, top + height)
                 << QPoint(cx, top);
    } else {
        triangle << QPoint(cx - half + 1, top) << QPoint(cx + half, top)
                 << QPoint(cx, top + height);
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    painter.drawPolygon(triangle);
}

// Where a line edit of that height puts the digits' ink for a font: it centres the font's full
// height, so a tall font loses the digits' tops or bottoms.
bool DigitsFit(const QFont& font, const QSize& edit, const QString& widestText) {
    const QFontMetrics metrics(font);
    // A font taller than the edit makes top negative: a height of 17 in an edit of 14 gives -1.
    // That is accepted as long as the ink of the digits stays inside.
    const int top = (edit.height() - metrics.height() + 1) / 2;
    const int baseline = top + metrics.ascent();
    const QRect ink = metrics.tightBoundingRect(QStringLiteral("0123456789"));
    // The ink rectangle is relative to the baseline with y pointing down, so its top is negative
    // for digits and adding the baseline gives rows of the edit.
    if (baseline + ink.top() < 0 || baseline + ink.bottom() > edit.height() - 1) return false;
    return metrics.horizontalAdvance(widestText) + 2 * LineEditHorizontalMargin <= edit.width();
}

}  // namespace

SpinFieldStyle::SpinFieldStyle() = default;

int SpinFieldStyle::ArrowColumnWidth(int width, int height) {
    // Three quarters of the height, rounded up, but at least 9 and at most a third of the width.
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow: with a height of 20, a width of 60 gives 15 and a width of 24 gives 9.
    return std::clamp((height * 3 + 3) / 4, 9, std::max(9, width / 3));
}

QRect SpinFieldStyle::subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                                     SubControl subControl, const QWidget* widget) const {
    if (control != CC_SpinBox || SpinOption(option) == nullptr)
        return QProxyStyle::subControlRect(control, option, subControl, widget);
    const QRect frame = option->rect;
    switch (subControl) {
        case SC_SpinBoxUp:
            return UpArea(frame);
        case SC_SpinBoxDown:
            return DownArea(frame);
        case SC_SpinBoxEditField:
            return EditArea(frame);
        case SC_SpinBoxFrame:
            return frame;
        default:
            return QProxyStyle::subControlRect(control, option, subControl, widget);
    }
}

QStyle::SubControl SpinFieldStyle::hitTestComplexControl(ComplexControl control,
                                                         const QStyleOptionComplex* option,
                                                         const QPoint& position,
                                                         const QWidget* widget) const {
    if (control != CC_SpinBox || SpinOption(option) == nullptr)
        return QProxyStyle::hitTestComplexControl(control, option, position, widget);
    if (UpArea(option->rect).contains(position)) return SC_SpinBoxUp;
    if (DownArea(option->rect).contains(position)) return SC_SpinBoxDown;
    if (EditArea(option->rect).contains(position)) return SC_SpinBoxEditField;
    // What remains inside the rectangle is the one-pixel border left of, above and below the edit
    // area, since the arrows reach the outer edge.
    return option->rect.contains(position) ? SC_SpinBoxFrame : SC_None;
}

void SpinFieldStyle::drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                        QPainter* painter, const QWidget* widget) const {
    const QStyleOptionSpinBox* spin = SpinOption(option);
    if (control != CC_SpinBox || spin == nullptr) {
        QProxyStyle::drawComplexControl(control, option, painter, widget);
        return;
    }
    const QPalette& palette = option->palette;
    const QRect frame = option->rect;
    const bool enabled = (option->state & State_Enabled) != 0;
    // The pen and brush change below, so the caller's painter state is saved here and put back by
    // restore at the end.
    painter->save();
    painter->fillRect(frame, palette.color(QPalette::Base));
    struct Arrow {
        SubControl control;
        QRect area;
        QAbstractSpinBox::StepEnabledFlag step;
        bool up;
    };
    const Arrow arrows[] = {
        {SC_SpinBoxUp, UpArea(frame), QAbstractSpinBox::StepUpEnabled, true},
        {SC_SpinBoxDown, DownArea(frame), QAbstractSpinBox::StepDownEnabled, false},
    };
    for (const Arrow& arrow : arrows) {
        // An active half may merely be hovered, so the sunken state must be set as well before it
        // is drawn pressed.
        const bool sunken =
            (spin->activeSubControls & arrow.control) != 0 && (spin->state & State_Sunken) != 0;
        painter->fillRect(arrow.area, palette.color(sunken ? QPalette::Mid : QPalette::Button));
        // Each arrow greys by itself when its step is not available, as at one end of the range; a
        // disabled field greys both.
        const bool stepEnabled = enabled && (spin->stepEnabled & arrow.step) != 0;
        DrawArrow(*painter, arrow.area, arrow.up,
                  palette.color(stepEnabled ? QPalette::Active : QPalette::Disabled,
                                QPalette::ButtonText));
    }
    // The lines come after the fills, which reach the outer edge and would cover them.
    painter->setPen(palette.color(QPalette::Dark));
    painter->setBrush(Qt::NoBrush);
    // With a one-pixel pen drawRect paints one pixel beyond the rectangle's width and height, so
    // it is shrunk by one to stay inside the field.
    painter->drawRect(frame.adjusted(0, 0, -1, -1));
    const QRect column = ArrowColumn(frame);
    painter->drawLine(column.left(), frame.top(), column.left(), frame.bottom());
    painter->drawLine(column.left(), DownArea(frame).top(), frame.right(), DownArea(frame).top());
    painter->restore();
}

int SpinFieldStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
    if (metric == PM_SpinBoxFrameWidth) return FrameWidth;
    return QProxyStyle::pixelMetric(metric, option, widget);
}

void MakeSpinFieldLegible(QSpinBox* spin, SpinFieldStyle* style, const QSize& size,
                          const QString& widestText) {
    // QWidget::setStyle does not take ownership, so the caller must keep the style alive as long
    // as the field uses it.
    spin->setStyle(style);
    // Text margins would take width that DigitsFit does not count.
    if (auto* edit = spin->findChild<QLineEdit*>()) edit->setTextMargins(0, 0, 0, 0);
    const QSize edit = EditArea(QRect(QPoint(0, 0), size)).size();
    QFont font = spin->font();
    int pixelSize = std::max(SmallestPixelSize, size.height());
    // Sizes are tried downwards from the field's height, so the first that fits is the largest.
    // The smallest size is taken as the floor without a test.
    for (; pixelSize > SmallestPixelSize; --pixelSize) {
        font.setPixelSize(pixelSize);
        if (DigitsFit(font, edit, widestText)) break;
    }
    // Needed when the loop runs out: the font then still holds 7 while pixelSize is 6, or has no
    // pixel size set if the loop never ran.
    font.setPixelSize(pixelSize);
    spin->setFont(font);
}

}  // namespace panel

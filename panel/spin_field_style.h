// The look of the band's spin fields. They are one text line high, which the platform's usual
// spin box fills with its frame and two arrows a few pixels high, clipping its digits. This style
// gives them a one-pixel frame, an arrow column that takes the field's whole height (the upper
// half steps up, the lower half down), and a font small enough that the digits show whole.
#pragma once

#include <QProxyStyle>

class QSpinBox;

namespace panel {

class SpinFieldStyle : public QProxyStyle {
    Q_OBJECT
  public:
    SpinFieldStyle();

    QRect subControlRect(ComplexControl control, const QStyleOptionComplex* option,
                         SubControl subControl, const QWidget* widget) const override;
    SubControl hitTestComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                                     const QPoint& position, const QWidget* widget) const override;
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override;
    int pixelMetric(PixelMetric metric, const QStyleOption* option,
                    const QWidget* widget) const override;

    // The width of the arrow column of a field that high and wide.
    static int ArrowColumnWidth(int width, int height);
};

// Gives the field this style and the largest font in which widestText shows whole in a field of
// that size. The field keeps its geometry.
void MakeSpinFieldLegible(QSpinBox* spin, SpinFieldStyle* style, const QSize& size,
                          const QString& widestText);

}  // namespace panel

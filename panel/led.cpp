/*
 * Draws each LED as a label over one lamp frame cut from a reference-counted strip. The
 * constructor and destructor move the count, and the strip's pixmap lives only while that count is
 * above zero. SetState just stores a value; paintEvent turns it into a frame and flips the
 * layout's upward y into Qt's downward y.
 */
#include "panel/led.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QPixmap>

#include "panel/led_state.h"

namespace panel {
namespace {

constexpr char LedStripPath[] = ":/bitmaps/1105.bmp";
const QColor PaleGray(0xCC, 0xCC, 0xCC);

struct SharedLedStrip {
    QPixmap* strip = nullptr;  // null when the resource cannot be loaded
    int instances = 0;
    int frameWidth = 0;
    int frameHeight = 0;
};

SharedLedStrip& Shared() {
    static SharedLedStrip shared;
    return shared;
}

void AcquireStrip() {
    SharedLedStrip& shared = Shared();
    // The count rises even if the load below fails, so a failed load is not retried until every
    // LED has gone.
    if (shared.instances++ > 0) return;
    auto* strip = new QPixmap(LedStripPath);
    if (strip->isNull()) {
        delete strip;
        strip = nullptr;
    }
    shared.strip = strip;
    shared.frameWidth = strip != nullptr ? strip->width() / LED_FRAME_COUNT : 0;
    shared.frameHeight = strip != nullptr ? strip->height() : 0;
}

void ReleaseStrip() {
    SharedLedStrip& shared = Shared();
    if (--shared.instances > 0) return;
    delete shared.strip;
    // Cleared so that SharedStrip returns null, not a dangling pointer, until another LED loads
    // the strip.
    shared.strip = nullptr;
}

}  // namespace

Led::Led(const QString& text, QWidget* parent)
    : QWidget(parent), label_(QString::fromStdString(LedLabel(text.toStdString()))) {
    // A small proportional face of about 8 points, whatever the system's default family is.
    QFont labelFont = font();
    labelFont.setPointSize(8);
    setFont(labelFont);
    AcquireStrip();
}

Led::~Led() {
    ReleaseStrip();
}

void Led::SetState(int state) {
    state_ = static_cast<uint16_t>(state & 0xFFFF);
    update();
}

const QPixmap* Led::SharedStrip() {
    return Shared().strip;
}

int Led::InstanceCount() {
    return Shared().instances;
}

void Led::paintEvent(QPaintEvent* /*event*/) {
    const SharedLedStrip& shared = Shared();
    QPainter painter(this);
    painter.fillRect(rect(), PaleGray);
    const LedLamp lamp = PlaceLedLamp(width(), shared.frameWidth, shared.frameHeight);

    // Centred by the full advance, so the blank of "PB " keeps its place on the right.
    const QFontMetrics metrics(font());
    const int labelX = (width() - metrics.horizontalAdvance(label_)) / 2;
    // With height 40, frame height 16 and descent 3, labelBottom is 17 and the baseline 20; the
    // lamp's top is at 24.
    const int baseline = height() - lamp.labelBottom - metrics.descent();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(labelX, baseline, label_);

    // Without a strip the label is still drawn, only the lamp is left out.
    if (shared.strip == nullptr) return;
    const int frame = LedFrameForState(state_);
    painter.drawPixmap(lamp.x, height() - lamp.y - shared.frameHeight, *shared.strip,
                       frame * shared.frameWidth, 0, shared.frameWidth, shared.frameHeight);
}

}  // namespace panel

#include "panel/position_controls.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <algorithm>
#include <limits>

#include "panel/keyboard_layout.h"
#include "panel/keyboard_panel.h"
#include "panel/position_layout.h"
#include "panel/position_text.h"
#include "panel/window_id.h"

namespace panel {
namespace {

// The slider counts in milliseconds: fine enough for a drag, and an int holds 24 days.
int ToSliderValue(int64_t micros) {
    const int64_t millis = std::max<int64_t>(0, micros) / 1000;
    return static_cast<int>(std::min<int64_t>(millis, std::numeric_limits<int>::max()));
}

}  // namespace

JumpSlider::JumpSlider(QWidget* parent) : QSlider(Qt::Horizontal, parent) {}

int JumpSlider::ValueAt(const QPoint& position) const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    const QRect groove =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, this);
    const QRect handle =
        style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, this);
    // The handle's centre follows the pointer; its half width at either end is no value.
    const int span = groove.width() - handle.width();
    const int offset = position.x() - groove.x() - handle.width() / 2;
    return QStyle::sliderValueFromPosition(minimum(), maximum(), offset, std::max(span, 1),
                                           option.upsideDown);
}

void JumpSlider::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || !isEnabled()) {
        QSlider::mousePressEvent(event);
        return;
    }
    event->accept();
    dragging_ = true;
    setSliderDown(true);
    setSliderPosition(ValueAt(event->position().toPoint()));
}

void JumpSlider::mouseMoveEvent(QMouseEvent* event) {
    if (!dragging_) {
        QSlider::mouseMoveEvent(event);
        return;
    }
    event->accept();
    setSliderPosition(ValueAt(event->position().toPoint()));
}

void JumpSlider::mouseReleaseEvent(QMouseEvent* event) {
    if (!dragging_ || event->button() != Qt::LeftButton) {
        QSlider::mouseReleaseEvent(event);
        return;
    }
    event->accept();
    dragging_ = false;
    setSliderPosition(ValueAt(event->position().toPoint()));
    setSliderDown(false);  // emits sliderReleased: the jump
}

PositionControls::PositionControls(KeyboardPanel& panel, PositionSource source)
    : panel_(panel), source_(std::move(source)) {
    text_ = new QLabel(&panel);
    SetWindowId(text_, ID_POSITION_TEXT);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    slider_ = new JumpSlider(&panel);
    SetWindowId(slider_, ID_POSITION_SLIDER);
    slider_->setRange(0, 0);
    slider_->setTracking(false);
    // The window's own keys (Ctrl+Left and Ctrl+Right) jump; a click leaves the focus where it was,
    // so the keyboard's spin buttons keep it.
    slider_->setFocusPolicy(Qt::TabFocus);
    // A drag shows where it will land; the jump itself comes when the button is released.
    connect(slider_, &QSlider::sliderMoved, this,
            [this](int value) { Show(static_cast<int64_t>(value) * 1000, lengthMicros_); });
    connect(slider_, &QSlider::sliderReleased, this, [this] { JumpToSlider(); });
    // Keys and the wheel on the slider jump at once.
    connect(slider_, &QAbstractSlider::actionTriggered, this, [this](int action) {
        if (action != QAbstractSlider::SliderNoAction && action != QAbstractSlider::SliderMove &&
            !slider_->isSliderDown()) {
            JumpToSlider();
        }
    });
    panel.installEventFilter(this);
    connect(&refresh_, &QTimer::timeout, this, [this] { RefreshTick(); });
    refresh_.setInterval(POSITION_REFRESH_MS);
    Place();
    Refresh();
    Wake();
}

PositionControls::~PositionControls() {
    panel_.removeEventFilter(this);
}

std::string PositionControls::TextShown() const {
    return text_->text().toStdString();
}

void PositionControls::Wake() {
    unchangedRefreshes_ = 0;
    if (!refresh_.isActive()) refresh_.start();
}

void PositionControls::RefreshTick() {
    const int64_t length = lengthMicros_;
    const int64_t elapsed = elapsedMicros_;
    Refresh();
    // A song's length can come a moment after it opens, so the reads go on until both stand.
    if (length == lengthMicros_ && elapsed == elapsedMicros_ && !slider_->isSliderDown()) {
        if (++unchangedRefreshes_ >= POSITION_IDLE_REFRESHES) refresh_.stop();
    } else {
        unchangedRefreshes_ = 0;
    }
}

void PositionControls::Refresh() {
    const int64_t length = source_.lengthMicros ? source_.lengthMicros() : 0;
    const int64_t elapsed = source_.elapsedMicros ? source_.elapsedMicros() : 0;
    elapsedMicros_ = elapsed;
    if (length != lengthMicros_) {
        lengthMicros_ = length;
        const QSignalBlocker quiet(slider_);
        slider_->setRange(0, ToSliderValue(length));
        slider_->setEnabled(length > 0);
    }
    // While the user holds the slider, it and the text show where the drag will land.
    if (slider_->isSliderDown()) return;
    Show(elapsed, length);
    const QSignalBlocker quiet(slider_);
    slider_->setValue(ToSliderValue(std::min(elapsed, length)));
}

void PositionControls::Show(int64_t elapsedMicros, int64_t lengthMicros) {
    const QString text = QString::fromStdString(PositionText(elapsedMicros, lengthMicros));
    if (text != text_->text()) text_->setText(text);
}

void PositionControls::JumpToSlider() {
    const int64_t target = static_cast<int64_t>(slider_->sliderPosition()) * 1000;
    if (source_.jump) source_.jump(target);
    Refresh();
    Wake();
}

bool PositionControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &panel_ && event->type() == QEvent::Resize) Place();
    return false;
}

void PositionControls::Place() {
    // The panel lays out its own controls in its resize handler, which runs after this filter:
    // the band's layout is computed here from the same size.
    const PanelLayout band = ComputeLayout(panel_.width(), panel_.height(), panel_.Metrics());
    const PositionLayout place = ComputePositionLayout(band, panel_.Metrics());
    const auto toQt = [this](const Rect& r) {
        return QRect(r.x, panel_.height() - r.y - r.cy, r.cx, r.cy);
    };
    text_->setGeometry(toQt(place.text));
    text_->setVisible(place.text.cx > 0);
    slider_->setGeometry(toQt(place.slider));
    slider_->setVisible(place.slider.cx > 0);
}

}  // namespace panel

#include "panel/keyboard_panel.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSpinBox>
#include <QString>

#include "panel/led.h"
#include "panel/mouse_loss_watch.h"

namespace panel {
namespace {

QSpinBox* MakeSpinButton(QWidget* parent, int id, int maximum) {
    auto* spin = new QSpinBox(parent);
    SetWindowId(spin, id);
    spin->setRange(1, maximum);
    spin->setValue(1);
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spin->setGeometry(0, 0, 0, 0);  // placed at the first layout
    return spin;
}

QPixmap LoadStretched(int bitmapId, const Size& size) {
    if (size.cx <= 0 || size.cy <= 0) return {};
    const QImage source(QStringLiteral(":/bitmaps/%1.bmp").arg(bitmapId));
    if (source.isNull()) return {};
    return QPixmap::fromImage(
        source.scaled(size.cx, size.cy, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

}  // namespace

KeyboardPanel::KeyboardPanel(const PanelOutput& output, QWidget* parent,
                             std::optional<FontMetrics> metrics)
    : QWidget(parent), output_(output) {
    if (metrics) {
        metrics_ = *metrics;
    } else {
        const QFontMetrics fontMetrics(font());
        metrics_ = FontMetrics{fontMetrics.height(), fontMetrics.maxWidth()};
    }
    setAutoFillBackground(false);
    channelSpin_ = MakeSpinButton(this, ID_CHANNEL_SPIN, 16);
    // 128 programs, the most one program change can carry; held arrows speed up.
    programSpin_ = MakeSpinButton(this, ID_PROGRAM_SPIN, 128);
    programSpin_->setAccelerated(true);
    mouseLoss_ = std::make_unique<MouseLossWatch>(
        *this,
        [this] {
            Qt::MouseButtons held;
            if (state_.button1Down) held |= Qt::LeftButton;
            if (state_.holding) held |= Qt::RightButton;
            return held;
        },
        [this] { MouseLost(); });
    connect(channelSpin_, &QSpinBox::valueChanged, this,
            [this](int value) { ChannelChanged(state_, value); });
    connect(programSpin_, &QSpinBox::valueChanged, this,
            [this](int value) { ProgramChanged(state_, output_, value); });
}

KeyboardPanel::~KeyboardPanel() = default;

void KeyboardPanel::ShowPlaybackState(int userMessage) {
    if (const std::optional<LedState> state = PlaybackLedFor(userMessage)) SetPlaybackLed(*state);
}

void KeyboardPanel::SetPlaybackLed(LedState state) {
    if (playbackLed_ != nullptr) playbackLed_->SetState(state);
}

void KeyboardPanel::SilenceKeys() {
    panel::SilenceKeys(state_, output_);
}

void KeyboardPanel::MouseLost() {
    mouseLoss_->SetArmed(false);
    if (!state_.button1Down && !state_.holding) return;
    if (state_.button1Down) cutButtons_ |= Qt::LeftButton;
    if (state_.holding) cutButtons_ |= Qt::RightButton;
    if (panel::LoseMouse(state_, output_) && sustainLed_ != nullptr)
        sustainLed_->SetState(LedState::Dark);
}

void KeyboardPanel::CheckHeldButtons(Qt::MouseButtons buttons) {
    if ((state_.button1Down && !(buttons & Qt::LeftButton)) ||
        (state_.holding && !(buttons & Qt::RightButton))) {
        MouseLost();
    }
}

void KeyboardPanel::WatchMouse() {
    mouseLoss_->SetArmed(state_.button1Down || state_.holding);
}

void KeyboardPanel::DeleteKeyBitmaps() {
    for (QPixmap& bitmap : keyBitmaps_) bitmap = QPixmap();
}

QPoint KeyboardPanel::ToQt(int x, int y) const {
    return QPoint(x, height() - 1 - y);
}

void KeyboardPanel::FromQt(const QPoint& position, int& x, int& y) const {
    x = position.x();
    y = height() - 1 - position.y();
}

QRect KeyboardPanel::ToQtRect(const Rect& rect) const {
    return QRect(rect.x, height() - rect.y - rect.cy, rect.cx, rect.cy);
}

KeyboardGeometry KeyboardPanel::Geometry() const {
    return KeyboardGeometry{layout_.keyboardHeight, layout_.keyUnit};
}

void KeyboardPanel::resizeEvent(QResizeEvent* /*event*/) {
    LayoutPanel();
}

void KeyboardPanel::LayoutPanel() {
    layout_ = ComputeLayout(width(), height(), metrics_);
    PlaceChild(channelSpin_, layout_.channelSpin);
    PlaceChild(programSpin_, layout_.programSpin);
    // The LEDs keep the size they were created with; later layouts only move them.
    if (sustainLed_ == nullptr) {
        sustainLed_ = new Led(QStringLiteral("SUS"), this);
        SetWindowId(sustainLed_, ID_SUSTAIN_LED);
        sustainLed_->setGeometry(ToQtRect(layout_.sustainLed));
    }
    if (playbackLed_ == nullptr) {
        playbackLed_ = new Led(QStringLiteral("PB "), this);
        SetWindowId(playbackLed_, ID_PLAYBACK_LED);
        playbackLed_->setGeometry(ToQtRect(layout_.playbackLed));
    }
    const Rect sustain{layout_.sustainLed.x, layout_.sustainLed.y, sustainLed_->width(),
                       sustainLed_->height()};
    const Rect playback{layout_.playbackLed.x, layout_.playbackLed.y, playbackLed_->width(),
                        playbackLed_->height()};
    sustainLed_->move(ToQtRect(sustain).topLeft());
    playbackLed_->move(ToQtRect(playback).topLeft());
    sustainLed_->show();
    playbackLed_->show();
    LoadKeyBitmaps();
    update();
}

void KeyboardPanel::PlaceChild(QWidget* child, const Rect& rect) {
    child->setGeometry(ToQtRect(rect));
    child->show();
}

// Stretched once here, so that painting is a plain copy of 85 bitmaps.
void KeyboardPanel::LoadKeyBitmaps() {
    DeleteKeyBitmaps();
    for (int shape = 0; shape < KEY_SHAPE_COUNT; ++shape) {
        keyBitmaps_[static_cast<size_t>(shape)] =
            LoadStretched(KEY_BITMAP_IDS[shape], layout_.keyBitmapSize[shape]);
    }
    ++keyBitmapLoads_;
}

void KeyboardPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect update = event->rect();
    painter.fillRect(update, palette().color(QPalette::Window));
    // The band occupies the top 2A rows in Qt's coordinates, the keys everything below.
    const int bandRows = height() - layout_.keyboardHeight;
    if (update.top() < bandRows) PaintBand(painter);
    if (update.top() + update.height() > bandRows) PaintKeys(painter);
}

void KeyboardPanel::PaintBand(QPainter& painter) {
    painter.setPen(palette().color(QPalette::WindowText));
    const int flags = Qt::AlignRight | Qt::AlignTop;
    painter.drawText(ToQtRect(layout_.channelLabel), flags, QStringLiteral("Ch:"));
    painter.drawText(ToQtRect(layout_.programLabel), flags, QStringLiteral("Prog:"));
}

void KeyboardPanel::PaintKeys(QPainter& painter) {
    // White keys left to right, then the black keys over them.
    for (const int index : keyOrder) {
        const KeyInfo& key = state_.keys[static_cast<size_t>(index)];
        const QPixmap& bitmap = keyBitmaps_[static_cast<size_t>(key.shape)];
        if (bitmap.isNull()) continue;
        const int x = KeyX(key, layout_.keyUnit);
        const int y = KeyY(key, layout_.keyboardHeight);
        painter.drawPixmap(x, height() - y - bitmap.height(), bitmap);
    }
}

void KeyboardPanel::mousePressEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    FromQt(event->position().toPoint(), x, y);
    // Qt keeps the pointer grabbed for this widget while any button is down, which is the
    // capture the playing rules need: positions outside the window still arrive here.
    CheckHeldButtons(event->buttons() & ~event->button());
    // A second press of a button the panel holds: its release never came.
    if ((event->button() == Qt::LeftButton && state_.button1Down) ||
        (event->button() == Qt::RightButton && state_.holding)) {
        MouseLost();
    }
    cutButtons_ &= ~event->button();
    if (event->button() == Qt::LeftButton) {
        activateWindow();
        Button1Down(state_, output_, Geometry(), x, y);
    } else if (event->button() == Qt::RightButton) {
        activateWindow();
        Button2Down(state_);
        if (sustainLed_ != nullptr) sustainLed_->SetState(LedState::Red);
    }
    WatchMouse();
}

void KeyboardPanel::mouseMoveEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    FromQt(event->position().toPoint(), x, y);
    CheckHeldButtons(event->buttons());
    MouseMove(state_, output_, Geometry(), x, y);
    QWidget::mouseMoveEvent(event);
}

void KeyboardPanel::mouseReleaseEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    FromQt(event->position().toPoint(), x, y);
    if (cutButtons_ & event->button()) {
        cutButtons_ &= ~event->button();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        Button1Up(state_, output_, Geometry(), x, y);
    } else if (event->button() == Qt::RightButton) {
        Button2Up(state_, output_);
        if (sustainLed_ != nullptr) sustainLed_->SetState(LedState::Dark);
    }
    WatchMouse();
}

}  // namespace panel

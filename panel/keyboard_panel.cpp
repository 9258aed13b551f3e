/*
 * Draws the keys and the control band and turns mouse, computer-key and spin-button input into
 * calls that play notes. An input handler passes state_ or computer_, mostly with output_, to the
 * playing functions, then calls RefreshKeys, which compares the new looks with looks_ and repaints
 * just the keys that differ. Song notes reach the keys through a timer that runs while the
 * playback light is lit, and live notes through a callback that queues a redraw on the panel's
 * thread. Each resize recomputes layout_ and rebuilds the pictures and face regions that painting
 * copies, so these stay in step with the key rectangles.
 */
#include "panel/keyboard_panel.h"

#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <algorithm>

#include "live/live_notes.h"
#include "mpu/event_queue.h"
#include "panel/computer_key_watch.h"
#include "panel/general_midi.h"
#include "panel/key_pictures.h"
#include "panel/led.h"
#include "panel/mouse_loss_watch.h"
#include "panel/position_layout.h"
#include "panel/spin_field_style.h"

namespace panel {
namespace {

// The value is set before the constructor connects valueChanged, so the opening 1 is not reported
// as a change.
QSpinBox* MakeSpinButton(QWidget* parent, int id, int maximum) {
    auto* spin = new QSpinBox(parent);
    SetWindowId(spin, id);
    spin->setRange(1, maximum);
    spin->setValue(1);
    spin->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spin->setGeometry(0, 0, 0, 0);  // placed at the first layout
    return spin;
}

// A null pixmap stands for an empty size or a picture that did not load; PaintKeys skips such
// keys.
QPixmap LoadStretched(int bitmapId, KeyShape shape, const Size& size) {
    if (size.cx <= 0 || size.cy <= 0) return {};
    const QImage source(QStringLiteral(":/bitmaps/%1.bmp").arg(bitmapId));
    if (source.isNull()) return {};
    return QPixmap::fromImage(StretchKeyPicture(source, shape, size));
}

// The look must not be LOOK_AT_REST: LitChannel gives -1 for it, which is no index into the
// colours. A look of 5 is channel 3, the fourth entry.
QColor LookColour(uint8_t look, KeyShape shape) {
    if (look == LOOK_PRESSED)
        return QColor::fromRgb(shape == SHAPE_BLACK ? PRESSED_BLACK_KEY : PRESSED_WHITE_KEY);
    return QColor::fromRgb(CHANNEL_COLOURS[static_cast<size_t>(LitChannel(look))]);
}

QString ProgramToolTip(int program) {
    return QStringLiteral("%1: %2").arg(program).arg(
        QString::fromUtf8(GeneralMidiProgramName(program)));
}

}  // namespace

KeyboardPanel::KeyboardPanel(const PanelOutput& output, QWidget* parent,
                             std::optional<FontMetrics> metrics)
    : QWidget(parent), output_(output) {
    // Metrics passed in fix the layout whatever font the widget has; otherwise the font is
    // measured once, here, and a later font change does not move anything.
    if (metrics) {
        metrics_ = *metrics;
    } else {
        const QFontMetrics fontMetrics(font());
        metrics_ = FontMetrics{fontMetrics.height(), fontMetrics.maxWidth()};
    }
    // paintEvent fills the background itself, so Qt need not do it first.
    setAutoFillBackground(false);
    setMinimumWidth(MinimumClientWidth(metrics_));
    channelSpin_ = MakeSpinButton(this, ID_CHANNEL_SPIN, 16);
    // 128 programs, the most one program change can carry; held arrows speed up.
    programSpin_ = MakeSpinButton(this, ID_PROGRAM_SPIN, 128);
    programSpin_->setAccelerated(true);
    programSpin_->setToolTip(ProgramToolTip(programSpin_->value()));
    spinStyle_ = new SpinFieldStyle();
    // The panel owns the style that both spin buttons share and deletes it as its child.
    spinStyle_->setParent(this);
    mouseLoss_ = std::make_unique<MouseLossWatch>(
        *this,
        [this] {
            // The buttons the panel believes are down: left for a key being played, right for the
            // hold. The watch can compare them with the real ones.
            Qt::MouseButtons held;
            if (state_.button1Down) held |= Qt::LeftButton;
            if (state_.holding) held |= Qt::RightButton;
            return held;
        },
        [this] { MouseLost(); });
    // Clicking the keys (or Tab) takes the focus from a spin button's field, which keeps the typed
    // keys while it has it.
    setFocusPolicy(Qt::StrongFocus);
    keyWatch_ = std::make_unique<ComputerKeyWatch>(
        *this, ComputerKeyWatch::Handlers{
                   [this] { return ComputerKeysOn(); },
                   [this](const ComputerKeyRole& role) { ComputerKeyPressed(role); },
                   [this](const ComputerKeyRole& role) { return ComputerKeyReleased(role); },
                   [this] { ComputerKeysLost(); }});
    // A change reported from now on is only queued, so RefreshKeys, which asks soundingPoll_, does
    // not run before the timer below exists.
    WatchLiveKeys(output_.live);
    connect(channelSpin_, &QSpinBox::valueChanged, this,
            [this](int value) { ChannelChanged(state_, value); });
    connect(programSpin_, &QSpinBox::valueChanged, this, [this](int value) {
        programSpin_->setToolTip(ProgramToolTip(value));
        ProgramChanged(state_, output_, value);
    });
    // Runs only while a song plays: at rest the keys change only with the mouse.
    soundingPoll_ = new QTimer(this);
    soundingPoll_->setInterval(SOUNDING_POLL_MS);
    // Qt's default coarse timer may drift by some percent of the interval; the lit keys should
    // follow the song evenly.
    soundingPoll_->setTimerType(Qt::PreciseTimer);
    connect(soundingPoll_, &QTimer::timeout, this, &KeyboardPanel::PollSoundingKeys);
}

KeyboardPanel::~KeyboardPanel() {
    // The callback captures this, so it is removed while the panel is still whole. The watched
    // LiveNotes must therefore still exist here.
    WatchLiveKeys(nullptr);
}

// Sends no note-offs. SilenceKeys works on the output set at the time, so notes begun on the old
// output can be ended through it only before this call. The old LiveNotes must still exist, as its
// callback is removed here.
void KeyboardPanel::SetOutput(const PanelOutput& output) {
    output_ = output;
    WatchLiveKeys(output_.live);
    RefreshKeys();
}

void KeyboardPanel::WatchLiveKeys(live::LiveNotes* live) {
    if (live == watchedLive_) return;
    // The old source is emptied before the new one is set, so the panel is never registered with
    // two at once.
    if (watchedLive_ != nullptr) watchedLive_->SetKeysChanged(nullptr);
    watchedLive_ = live;
    if (live != nullptr) live->SetKeysChanged([this] { PostLiveRefresh(); });
}

// Any thread: once the watcher is emptied (the destructor), this is no longer called, and a
// redraw already posted is dropped with the panel. The call is queued by its name, so Qt makes
// and hands over the queued call inside its own library: a functor made here and run on the main
// thread would be ordered only by Qt's locks, which ThreadSanitizer cannot see.
void KeyboardPanel::PostLiveRefresh() {
    // Many changes make one redraw: the first sets the flag and queues the call, and the others
    // return here until RefreshLiveKeys clears it. A chord of five notes may thus cost a single
    // pass over the keys.
    if (liveRefreshPosted_.exchange(true, std::memory_order_acq_rel)) return;
    // The name is looked up at run time, so renaming RefreshLiveKeys without changing this string
    // still compiles but stops the redraws.
    QMetaObject::invokeMethod(this, "RefreshLiveKeys", Qt::QueuedConnection);
}

void KeyboardPanel::RefreshLiveKeys() {
    // Cleared before the keys are read: a change that arrives during the refresh then queues
    // another one. Cleared afterwards, that change could go unshown.
    liveRefreshPosted_.store(false, std::memory_order_release);
    RefreshKeys();
}

// A message that PlaybackLedFor has no state for leaves both the light and the polling as they
// are.
void KeyboardPanel::ShowPlaybackState(int userMessage) {
    if (const std::optional<LedState> state = PlaybackLedFor(userMessage)) SetPlaybackLed(*state);
}

void KeyboardPanel::SetPlaybackLed(LedState state) {
    if (playbackLed_ != nullptr) playbackLed_->SetState(state);
    if (state != LedState::Dark) {
        // Starting a running timer would begin its interval anew, so repeated calls could keep
        // putting off the next tick.
        if (!soundingPoll_->isActive()) soundingPoll_->start();
        PollSoundingKeys();
    } else {
        // Stopped before the refresh, because RefreshKeys asks the timer whether song notes count.
        // In the other order the last lit keys would stay lit.
        soundingPoll_->stop();
        RefreshKeys();
    }
}

// The lights' columns depend on the font alone, so an empty client will do for the layout. With M
// = 10 the playback light ends at 21 * 10 = 210, and one character of margin makes the result at
// least 220.
int KeyboardPanel::MinimumClientWidth(const FontMetrics& metrics) {
    const PanelLayout band = ComputeLayout(0, 0, metrics);
    const Rect text = ComputePositionLayout(band, metrics).text;
    const Rect led = band.playbackLed;
    return std::max(led.x + led.cx, text.x + text.cx) + metrics.charWidth;
}

bool KeyboardPanel::PollingSoundingKeys() const {
    return soundingPoll_->isActive();
}

// Ticks on which neither the song's map nor the live keys have changed end early, which keeps
// polling cheap. Without a queue there is no map to compare, and each tick goes on to RefreshKeys.
void KeyboardPanel::PollSoundingKeys() {
    const mpu::SoundingKeys* sounding =
        output_.queue != nullptr ? &output_.queue->soundingKeys : nullptr;
    if (sounding != nullptr) {
        const uint64_t generation = mpu::SoundingGeneration(*sounding);
        const uint64_t live = output_.live != nullptr ? output_.live->Keys().Generation() : 0;
        if (generation == soundingSeen_ && live == liveSeen_) return;
        // This is the number read before the map itself, so a change counted later differs from it
        // and is picked up on the next tick. RefreshKeys does the same for liveSeen_.
        soundingSeen_ = generation;
    }
    RefreshKeys();
}

// The one place that writes looks_, which painting reads: a change in state_ or the live keys
// shows only after a call here. Calling it when nothing changed costs a comparison per key and no
// repaint.
void KeyboardPanel::RefreshKeys() {
    const mpu::SoundingKeys* sounding =
        PollingSoundingKeys() && output_.queue != nullptr ? &output_.queue->soundingKeys : nullptr;
    const live::LiveKeys* live = output_.live != nullptr ? &output_.live->Keys() : nullptr;
    if (live != nullptr) liveSeen_ = live->Generation();
    const KeyLooks looks = ComputeKeyLooks(state_.keys, sounding, live);
    for (int key = 0; key < KEY_COUNT; ++key) {
        const auto index = static_cast<size_t>(key);
        if (looks[index] == looks_[index]) continue;
        looks_[index] = looks[index];
        update(KeyRect(key));
    }
}

QRect KeyboardPanel::KeyRect(int key) const {
    const KeyInfo& info = state_.keys[static_cast<size_t>(key)];
    const Size size = layout_.keyBitmapSize[info.shape];
    const int x = KeyX(info, layout_.keyUnit);
    const int y = KeyY(info, layout_.keyboardHeight);
    // Qt wants the top edge, counted downwards. In a client 400 high with 370 rows of keys, a
    // black key has y = 161 and a height of 208, so its top is row 31, just under the 30 rows of
    // the band.
    return QRect(x, height() - y - size.cy, size.cx, size.cy);
}

void KeyboardPanel::SilenceKeys() {
    // A release of the hold key that comes later finds this false, and ComputerKeyReleased then
    // refuses it.
    state_.keyHolding = false;
    EndComputerKeys(computer_, output_);
    // Qualified because the member of the same name hides the free function; unqualified, the call
    // would look only at the member.
    panel::SilenceKeys(state_, output_);
    ShowHold();
    RefreshKeys();
}

// Ends what the mouse was doing when a release went missing. Both buttons are given up together,
// even if only one was found to be lost.
void KeyboardPanel::MouseLost() {
    mouseLoss_->SetArmed(false);
    if (!state_.button1Down && !state_.holding) return;
    // Noted while the flags still tell which buttons were down, before LoseMouse works on state_.
    // mouseReleaseEvent uses the marks to swallow a release that arrives late.
    if (state_.button1Down) cutButtons_ |= Qt::LeftButton;
    if (state_.holding) cutButtons_ |= Qt::RightButton;
    panel::LoseMouse(state_, output_);
    // The hold key may still be holding after the right button is lost; the held computer notes go
    // only when nothing holds any more.
    if (!Holding(state_)) ReleaseHeldComputerNotes(computer_, output_);
    ShowHold();
    RefreshKeys();
}

bool KeyboardPanel::ComputerKeysOn() const {
    // Without options the computer keys are on, which is also the default in KeyOptions.
    return output_.options == nullptr || output_.options->computerKeys;
}

void KeyboardPanel::ComputerKeysLost() {
    const bool keyDown = std::any_of(computer_.down.begin(), computer_.down.end(),
                                     [](const auto& started) { return started.has_value(); });
    // With no key down, no hold and no computer note sounding there is nothing to end, so repeated
    // calls send nothing.
    if (!keyDown && !state_.keyHolding && !AnyComputerNoteSounds(computer_)) return;
    EndComputerKeys(computer_, output_);
    if (state_.keyHolding) HoldKeyUp(state_, output_);
    ShowHold();
    RefreshKeys();
}

void KeyboardPanel::KeyOptionsChanged() {
    // Turning the option off ends the notes and the hold at once instead of waiting for key
    // releases. The octave box is repainted either way, as its text is empty while the keys are
    // off.
    if (!ComputerKeysOn()) ComputerKeysLost();
    update(ToQtRect(layout_.octaveLabel));
}

void KeyboardPanel::ComputerKeyPressed(const ComputerKeyRole& role) {
    switch (role.kind) {
        case ComputerKeyRole::NOTE:
            ComputerKeyDown(computer_, state_, output_, role.step);
            break;
        case ComputerKeyRole::OCTAVE_DOWN:
        case ComputerKeyRole::OCTAVE_UP:
            // The label is redrawn only if the octave really moved; MoveOctave reports whether it
            // did.
            if (MoveOctave(computer_, role.kind == ComputerKeyRole::OCTAVE_UP ? 1 : -1))
                update(ToQtRect(layout_.octaveLabel));
            break;
        case ComputerKeyRole::HOLD:
            state_.keyHolding = true;
            ShowHold();
            break;
        case ComputerKeyRole::NONE:
            break;
    }
    RefreshKeys();
}

// Returns true only if the release ended something the panel had started. A key whose note was
// already ended, for example by ComputerKeysLost, gives false.
bool KeyboardPanel::ComputerKeyReleased(const ComputerKeyRole& role) {
    switch (role.kind) {
        case ComputerKeyRole::NOTE: {
            if (!computer_.down[static_cast<size_t>(role.step)]) return false;
            ComputerKeyUp(computer_, state_, output_, role.step);
            break;
        }
        case ComputerKeyRole::HOLD:
            if (!state_.keyHolding) return false;
            HoldKeyUp(state_, output_);
            // The right button may still hold, in which case the notes wait for mouseReleaseEvent
            // to let them go.
            if (!Holding(state_)) ReleaseHeldComputerNotes(computer_, output_);
            ShowHold();
            break;
        default:
            // Octave keys act on the press alone, so their release is not taken.
            return false;
    }
    RefreshKeys();
    return true;
}

void KeyboardPanel::ShowHold() {
    // The lights are made by the first layout; until then there is nothing to show the hold on.
    if (sustainLed_ != nullptr)
        sustainLed_->SetState(Holding(state_) ? LedState::Red : LedState::Dark);
}

QString KeyboardPanel::OctaveText() const {
    if (!ComputerKeysOn()) return {};
    return QStringLiteral("Oct: C%1").arg(computer_.octave);
}

// Each mouse press or move tells which buttons are really down. If one that the panel counts as
// held is missing, its release never arrived. The reverse case, a button down that the panel does
// not hold, is ignored.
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
    // A pixel, not an edge, hence the 1: in a client 400 high, y = 0 is Qt's row 399. FromQt is
    // the exact inverse.
    return QPoint(x, height() - 1 - y);
}

void KeyboardPanel::FromQt(const QPoint& position, int& x, int& y) const {
    x = position.x();
    y = height() - 1 - position.y();
}

QRect KeyboardPanel::ToQtRect(const Rect& rect) const {
    // No 1 is taken off here, since y + cy is already one past the top row. With height 400, y =
    // 377 and cy = 15 give top 8, which covers rows 8 to 22.
    return QRect(rect.x, height() - rect.y - rect.cy, rect.cx, rect.cy);
}

KeyboardGeometry KeyboardPanel::Geometry() const {
    return KeyboardGeometry{layout_.keyboardHeight, layout_.keyUnit};
}

// A window shown again (after it was hidden) has lost its focus: the keys take it, so the computer
// keys play at once rather than type into the channel field.
void KeyboardPanel::showEvent(QShowEvent* /*event*/) {
    // A field that the window still remembers as focused keeps the focus.
    if (window()->focusWidget() == nullptr) setFocus();
}

void KeyboardPanel::resizeEvent(QResizeEvent* /*event*/) {
    LayoutPanel();
}

void KeyboardPanel::LayoutPanel() {
    layout_ = ComputeLayout(width(), height(), metrics_);
    PlaceChild(channelSpin_, layout_.channelSpin);
    PlaceChild(programSpin_, layout_.programSpin);
    // Comes after PlaceChild, because it takes the size the spin button has just been given.
    MakeSpinFieldLegible(channelSpin_, spinStyle_, channelSpin_->size(), QStringLiteral("16"));
    MakeSpinFieldLegible(programSpin_, spinStyle_, programSpin_->size(), QStringLiteral("128"));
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
    // Built with the light's real size, because ToQtRect needs the height to turn the lower-left
    // corner into Qt's top-left one.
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
        const auto keyShape = static_cast<KeyShape>(shape);
        keyBitmaps_[static_cast<size_t>(shape)] =
            LoadStretched(KEY_BITMAP_IDS[shape], keyShape, layout_.keyBitmapSize[shape]);
        // Made from the same size as the picture, so that the colour fills exactly the face inside
        // the stretched outline.
        keyFaces_[static_cast<size_t>(shape)] =
            KeyFaceRegion(keyShape, layout_.keyBitmapSize[shape]);
    }
    ++keyBitmapLoads_;
}

void KeyboardPanel::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const QRect update = event->rect();
    // Also shows through wherever no key picture covers the keyboard. The rectangle bounds the
    // whole region, but Qt clips the painting to the region itself.
    painter.fillRect(update, palette().color(QPalette::Window));
    // The band occupies the top 2A rows in Qt's coordinates, the keys everything below.
    const int bandRows = height() - layout_.keyboardHeight;
    // With 30 band rows, a repaint of rows 8 to 22 draws the band alone, since 8 + 15 = 23 does
    // not pass 30; one that crosses the border draws both.
    if (update.top() < bandRows) PaintBand(painter);
    if (update.top() + update.height() > bandRows) PaintKeys(painter, event->region());
}

void KeyboardPanel::PaintBand(QPainter& painter) {
    painter.setPen(palette().color(QPalette::WindowText));
    const int flags = Qt::AlignRight | Qt::AlignTop;
    painter.drawText(ToQtRect(layout_.channelLabel), flags, QStringLiteral("Ch:"));
    painter.drawText(ToQtRect(layout_.programLabel), flags, QStringLiteral("Prog:"));
    // In the free part of the program label's box, left of its right-aligned text.
    painter.drawText(ToQtRect(layout_.octaveLabel), Qt::AlignLeft | Qt::AlignTop, OctaveText());
}

void KeyboardPanel::PaintKeys(QPainter& painter, const QRegion& region) {
    ++keyPaints_;
    // White keys left to right, then the black keys over them; the painter clips to the region,
    // so a black key over a repainted white key is drawn again too.
    for (const int index : keyOrder) {
        const KeyInfo& key = state_.keys[static_cast<size_t>(index)];
        const QPixmap& bitmap = keyBitmaps_[static_cast<size_t>(key.shape)];
        if (bitmap.isNull()) continue;
        const QRect rect = KeyRect(index);
        // The region is tested, not its bounding rectangle: when two distant keys change, the keys
        // between them are not drawn.
        if (!region.intersects(rect)) continue;
        painter.drawPixmap(rect.topLeft(), bitmap);
        const uint8_t look = looks_[static_cast<size_t>(index)];
        // Must come before LookColour, which has no colour for a key at rest.
        if (look == LOOK_AT_REST) continue;
        const QColor colour = LookColour(look, key.shape);
        // Face regions start at the picture's top-left, so they are moved to the key. Only the
        // face is filled, and the outline or rim from the picture stays visible.
        for (const QRect& part :
             keyFaces_[static_cast<size_t>(key.shape)].translated(rect.topLeft()))
            painter.fillRect(part, colour);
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
    // This press is a new one, so its release must count. The mark is cleared after the checks
    // above, because MouseLost may just have set it for this very button.
    cutButtons_ &= ~event->button();
    if (event->button() == Qt::LeftButton) {
        activateWindow();
        Button1Down(state_, output_, Geometry(), x, y);
        RefreshKeys();
    } else if (event->button() == Qt::RightButton) {
        activateWindow();
        Button2Down(state_);
        ShowHold();
    }
    // Needed even after a loss: MouseLost disarms the watch, and this arms it again if the new
    // press is held.
    WatchMouse();
}

void KeyboardPanel::mouseMoveEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    FromQt(event->position().toPoint(), x, y);
    // Checked before the move is played, so that a drag does not go on sounding keys after its
    // button was let go unseen.
    CheckHeldButtons(event->buttons());
    MouseMove(state_, output_, Geometry(), x, y);
    RefreshKeys();
    QWidget::mouseMoveEvent(event);
}

void KeyboardPanel::mouseReleaseEvent(QMouseEvent* event) {
    int x = 0, y = 0;
    FromQt(event->position().toPoint(), x, y);
    // MouseLost has already ended what this button did, so its late release must not be played a
    // second time. The mark serves for one release only.
    if (cutButtons_ & event->button()) {
        cutButtons_ &= ~event->button();
        return;
    }
    if (event->button() == Qt::LeftButton) {
        Button1Up(state_, output_, Geometry(), x, y);
        RefreshKeys();
    } else if (event->button() == Qt::RightButton) {
        Button2Up(state_, output_);
        // Letting go of the right button ends the held computer notes too, unless the hold key
        // still holds them.
        if (!Holding(state_)) ReleaseHeldComputerNotes(computer_, output_);
        RefreshKeys();
        ShowHold();
    }
    WatchMouse();
}

}  // namespace panel

// The keyboard panel: the main window's client. A control band two text lines high ("Ch:",
// "Prog:", the channel and program spin buttons, the "SUS" and "PB " LEDs) above 85 keys that
// fill the rest. This widget only translates Qt's events (origin top-left, y down) into the
// layout and playing rules (origin bottom-left, y up) and paints; the rules live in
// keyboard_layout.h and keyboard_player.h. Main thread only.
#pragma once

#include <QPixmap>
#include <QRegion>
#include <QWidget>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>

#include "panel/computer_keys.h"
#include "panel/key_looks.h"
#include "panel/keyboard_layout.h"
#include "panel/keyboard_player.h"
#include "panel/led_state.h"
#include "panel/window_id.h"

class QSpinBox;
class QTimer;

namespace panel {

class ComputerKeyWatch;
class Led;
class MouseLossWatch;
class SpinFieldStyle;

constexpr int ID_CHANNEL_SPIN = 1000;
constexpr int ID_PROGRAM_SPIN = 1001;
constexpr int ID_SUSTAIN_LED = 1002;
constexpr int ID_PLAYBACK_LED = 1003;

class KeyboardPanel : public QWidget {
    Q_OBJECT
  public:
    // metrics: the font's line height and widest character; by default those of the widget's
    // font, read once here (a later font change does not move the panel).
    explicit KeyboardPanel(const PanelOutput& output, QWidget* parent = nullptr,
                           std::optional<FontMetrics> metrics = std::nullopt);
    ~KeyboardPanel() override;

    // UM_PLAYBACK_ENDED and UM_PLAYBACK_STARTED: dark and red; other messages change nothing.
    void ShowPlaybackState(int userMessage);
    // The "PB " LED's state, set directly by the playback commands (green while starting). While
    // it is lit the keys follow the song's sounding notes; once it is dark they are all unlit.
    void SetPlaybackLed(LedState state);

    // The playback chain was built again over another MIDI output: later messages go there.
    void SetOutput(const PanelOutput& output);
    // The window closes: a note-off for every key still pressed (mouse and computer keys), then
    // the key bitmaps go.
    void SilenceKeys();
    // The window can no longer hear the computer keys' releases (or they were turned off): every
    // computer-key note and the hold key end at once.
    void ComputerKeysLost();
    // The options changed (the computer keys turned on or off): the band shows it, and turning
    // them off ends what they sound.
    void KeyOptionsChanged();
    // The panel lost the mouse with a button held: the held keys and the hold end at once, and the
    // releases of the buttons that were down then are ignored when they come.
    void MouseLost();
    void DeleteKeyBitmaps();

    const KeyboardState& State() const { return state_; }
    const PanelLayout& Layout() const { return layout_; }
    const FontMetrics& Metrics() const { return metrics_; }
    const QPixmap& KeyBitmap(int shape) const { return keyBitmaps_[static_cast<size_t>(shape)]; }
    int KeyBitmapLoads() const { return keyBitmapLoads_; }
    // The narrowest the panel may become: the band's controls, both LEDs and the position
    // display stay whole; the position slider may shrink away.
    static int MinimumClientWidth(const FontMetrics& metrics);
    // How each key is drawn now, and where (Qt coordinates).
    const KeyLooks& Looks() const { return looks_; }
    QRect KeyRect(int key) const;
    // Paints that drew keys, for the benchmarks.
    int64_t KeyPaints() const { return keyPaints_; }
    // The sounding notes are polled at most this often while playing, and not at all otherwise.
    static constexpr int SOUNDING_POLL_MS = 17;
    bool PollingSoundingKeys() const;
    // The computer keys' octave and how the band shows it ("Oct: C3": the lower row's C, middle
    // C being C4); empty while the computer keys are off.
    const ComputerKeys& Computer() const { return computer_; }
    QString OctaveText() const;
    QSpinBox* ChannelSpin() const { return channelSpin_; }
    QSpinBox* ProgramSpin() const { return programSpin_; }
    Led* SustainLed() const { return sustainLed_; }
    Led* PlaybackLed() const { return playbackLed_; }

    // Client coordinates (origin bottom-left) of a Qt widget position, and back.
    QPoint ToQt(int x, int y) const;
    void FromQt(const QPoint& position, int& x, int& y) const;

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    Q_INVOKABLE void RefreshLiveKeys();
    bool ComputerKeysOn() const;
    void ComputerKeyPressed(const ComputerKeyRole& role);
    bool ComputerKeyReleased(const ComputerKeyRole& role);
    // The "SUS" LED follows either hold.
    void ShowHold();
    // Another thread played live: a redraw is posted once until it has run.
    void PostLiveRefresh();
    // LiveNotes' watcher, pointed at this panel while it exists.
    void WatchLiveKeys(live::LiveNotes* live);
    // A move or press whose buttons no longer include one the panel holds: its release was
    // taken elsewhere.
    void CheckHeldButtons(Qt::MouseButtons buttons);
    void WatchMouse();
    void LayoutPanel();
    void PlaceChild(QWidget* child, const Rect& rect);
    void LoadKeyBitmaps();
    void PaintBand(QPainter& painter);
    void PaintKeys(QPainter& painter, const QRegion& region);
    // Redraws the keys whose look has changed, and only those.
    void RefreshKeys();
    void PollSoundingKeys();
    KeyboardGeometry Geometry() const;
    QRect ToQtRect(const Rect& rect) const;

    PanelOutput output_;
    FontMetrics metrics_{};
    PanelLayout layout_{};
    KeyboardState state_;
    std::array<QPixmap, KEY_SHAPE_COUNT> keyBitmaps_;
    std::array<QRegion, KEY_SHAPE_COUNT> keyFaces_;  // the part a played key colours
    int keyBitmapLoads_ = 0;
    KeyLooks looks_{};
    QTimer* soundingPoll_ = nullptr;
    uint64_t soundingSeen_ = 0;  // the map's generation when last read
    uint64_t liveSeen_ = 0;      // the live keys' generation when last read
    std::atomic<bool> liveRefreshPosted_{false};
    live::LiveNotes* watchedLive_ = nullptr;
    ComputerKeys computer_;
    std::unique_ptr<ComputerKeyWatch> keyWatch_;
    int64_t keyPaints_ = 0;
    SpinFieldStyle* spinStyle_ = nullptr;
    QSpinBox* channelSpin_ = nullptr;
    QSpinBox* programSpin_ = nullptr;
    Led* sustainLed_ = nullptr;  // created at the first layout
    Led* playbackLed_ = nullptr;
    std::unique_ptr<MouseLossWatch> mouseLoss_;
    Qt::MouseButtons cutButtons_;  // down when the mouse was lost; their releases are dropped
};

}  // namespace panel

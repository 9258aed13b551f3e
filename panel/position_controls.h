// The position display and slider in the control band's free part: "m:ss / m:ss" (elapsed and
// length, from what has sounded) and a slider the user clicks or drags to jump anywhere in the
// song. They read where the song stands from a source of their own, ten times a second, so they
// need no notification from the workers. The reads stop once the position has stood still for a
// second (nothing plays), so they never wake an idle window; Wake starts them again (playback
// starts or ends, a song is opened, a jump). Main thread only.
#pragma once

#include <QObject>
#include <QSlider>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <string>

class QLabel;

namespace panel {

class KeyboardPanel;

constexpr int ID_POSITION_TEXT = 1004;
constexpr int ID_POSITION_SLIDER = 1005;
// Ten reads a second: a display that moves at least four times a second whatever the load.
constexpr int POSITION_REFRESH_MS = 100;
constexpr int POSITION_IDLE_REFRESHES = 10;  // unchanged reads before the timer rests

struct PositionSource {
    std::function<int64_t()> lengthMicros;   // 0 while no song is open or its length is unknown
    std::function<int64_t()> elapsedMicros;  // what has sounded, or the Continue point
    std::function<void(int64_t songMicros)> jump;
};

// A slider whose click jumps straight to the point under the pointer (not a page towards it)
// and goes on as a drag from there.
class JumpSlider : public QSlider {
    Q_OBJECT
  public:
    explicit JumpSlider(QWidget* parent = nullptr);

    // The value under a position in the slider's own coordinates.
    int ValueAt(const QPoint& position) const;

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

  private:
    bool dragging_ = false;
};

class PositionControls : public QObject {
    Q_OBJECT
  public:
    // The text and the slider become children of panel and follow its layout.
    PositionControls(KeyboardPanel& panel, PositionSource source);
    ~PositionControls() override;

    // Reads the source and shows it; the refresh timer calls it, tests may too.
    void Refresh();
    // Reads again ten times a second until the position stands still.
    void Wake();
    bool Refreshing() const { return refresh_.isActive(); }

    QLabel* Text() const { return text_; }
    JumpSlider* Slider() const { return slider_; }
    std::string TextShown() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Place();
    void Show(int64_t elapsedMicros, int64_t lengthMicros);
    void JumpToSlider();
    void RefreshTick();

    KeyboardPanel& panel_;
    PositionSource source_;
    QLabel* text_ = nullptr;
    JumpSlider* slider_ = nullptr;
    QTimer refresh_;
    int64_t lengthMicros_ = -1;  // as last shown
    int64_t elapsedMicros_ = -1;
    int unchangedRefreshes_ = 0;
};

}  // namespace panel

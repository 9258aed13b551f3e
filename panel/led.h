// The "LED" control: a label of up to three characters above a lamp that is dark, red or green.
// Every LED shares one strip bitmap (1105, three lamp frames side by side), loaded by the first
// LED and deleted with the last. Main thread only.
#pragma once

#include <QString>
#include <QWidget>
#include <cstdint>

#include "panel/led_state.h"

class QPixmap;

namespace panel {

class Led : public QWidget {
    Q_OBJECT
  public:
    // The label is the first three characters of text.
    explicit Led(const QString& text, QWidget* parent = nullptr);
    ~Led() override;

    // 0 dark, 1 red, 2 (or any other value) green; only the low 16 bits count. Redraws at once.
    void SetState(int state);
    void SetState(LedState state) { SetState(static_cast<int>(state)); }
    uint16_t State() const { return state_; }
    const QString& Label() const { return label_; }

    // The strip all LEDs share (null while no LED exists or when it cannot be loaded), and how
    // many LEDs exist.
    static const QPixmap* SharedStrip();
    static int InstanceCount();

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    uint16_t state_ = 0;
    QString label_;
};

}  // namespace panel

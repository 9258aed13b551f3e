// Hands the keyboard panel the computer keys it plays: a press while the panel's window is the
// active one, no text field has the focus (a spin button's field keeps every key), no menu or
// popup has the keyboard and no Ctrl, Alt or Meta is held (Ctrl+key stays the window's
// accelerator, Alt+key its menus). Releases are handed on wherever they arrive, so a key pressed
// on the piano ends there even once the focus has moved. The piano's keys go to no widget. It
// also tells the panel when the window can no longer hear the releases: it was deactivated,
// blocked by a modal window, hidden or minimised, or a popup took the keyboard. Main thread only.
#pragma once

#include <QObject>
#include <functional>

#include "panel/computer_keys.h"

class QKeyEvent;
class QWidget;

namespace panel {

class ComputerKeyWatch : public QObject {
  public:
    struct Handlers {
        std::function<bool()> enabled;  // the option is on
        std::function<void(const ComputerKeyRole&)> pressed;
        // Returns whether the piano had that key down (the release is then its own).
        std::function<bool(const ComputerKeyRole&)> released;
        std::function<void()> lost;
    };

    // Installs itself on the application.
    ComputerKeyWatch(QWidget& panel, Handlers handlers);
    ~ComputerKeyWatch() override;

    // A widget with the focus that takes typed keys for itself.
    static bool TakesText(const QWidget* focus);
    ComputerKeyRole RoleOf(const QKeyEvent& event) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool ForThePiano(const QWidget& receiver, const QKeyEvent& event,
                     const ComputerKeyRole& role) const;
    bool LosesKeys(QObject* watched, const QEvent& event) const;

    QWidget& panel_;
    Handlers handlers_;
    bool scanCodesArePositions_ = false;
};

}  // namespace panel

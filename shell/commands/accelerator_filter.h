// Accelerator table 1 on the main frame: Ctrl+O, P, S, C (and R), V, F and Q issue their
// commands whatever widget of the frame has the focus, also where that widget would take the key
// itself (Ctrl+C copies and Ctrl+V pastes in a spin button's text field), and whether or not the
// menu item is enabled: the commands test no state of their own.
#pragma once

#include <QObject>
#include <functional>

class QWidget;
class QKeyEvent;

namespace shell {

class AcceleratorFilter : public QObject {
  public:
    // Installs itself on the application; onAccelerator gets the command id.
    AcceleratorFilter(QWidget& frame, std::function<void(int command)> onAccelerator);
    ~AcceleratorFilter() override;

    // The command of a Ctrl+key press on the frame, 0 when it is no accelerator.
    static int CommandFor(const QKeyEvent& event);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QWidget& frame_;
    std::function<void(int)> onAccelerator_;
};

}  // namespace shell

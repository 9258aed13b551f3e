// Tells the keyboard panel that it has lost the mouse while a button is held on it. Once a modal
// window opens, a popup or another window takes the pointer, or the window is hidden, minimised
// or loses the focus, the button's release goes elsewhere or nowhere, and the key it holds would
// sound for good. Main thread only.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace panel {

class MouseLossWatch : public QObject {
  public:
    // held: the buttons the panel holds. onLoss runs at most once per hold, at the moment the
    // mouse is lost.
    MouseLossWatch(QWidget& panel, std::function<Qt::MouseButtons()> held,
                   std::function<void()> onLoss);
    ~MouseLossWatch() override;

    // Whether a button is held on the panel (button 1 down, or the hold of button 2). The watch
    // looks at the application's events only while one is.
    void SetArmed(bool armed);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool LosesMouse(QObject* watched, const QEvent& event) const;

    QWidget& panel_;
    std::function<Qt::MouseButtons()> held_;
    std::function<void()> onLoss_;
    bool armed_ = false;
};

}  // namespace panel

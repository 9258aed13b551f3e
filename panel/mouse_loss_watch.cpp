#include "panel/mouse_loss_watch.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

#include "panel/window_loss.h"

namespace panel {

MouseLossWatch::MouseLossWatch(QWidget& panel, std::function<Qt::MouseButtons()> held,
                               std::function<void()> onLoss)
    : panel_(panel), held_(std::move(held)), onLoss_(std::move(onLoss)) {}

MouseLossWatch::~MouseLossWatch() {
    SetArmed(false);
}

void MouseLossWatch::SetArmed(bool armed) {
    if (armed == armed_ || qApp == nullptr) return;
    armed_ = armed;
    if (armed) {
        qApp->installEventFilter(this);
    } else {
        qApp->removeEventFilter(this);
    }
}

bool MouseLossWatch::LosesMouse(QObject* watched, const QEvent& event) const {
    if (WindowLosesInput(panel_, watched, event)) return true;
    switch (event.type()) {
        case QEvent::MouseMove: {
            // A move without a button the panel holds: its release went elsewhere. Qt hands
            // such moves only to event filters when the widget does not track the mouse.
            if (watched != &panel_) return false;
            const Qt::MouseButtons held = held_();
            return (static_cast<const QMouseEvent&>(event).buttons() & held) != held;
        }
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease: {
            // While the panel holds the pointer every button event comes to it; one that reaches
            // another widget means the grab has gone.
            auto* receiver = qobject_cast<QWidget*>(watched);
            return receiver != nullptr && receiver != &panel_ && !panel_.isAncestorOf(receiver);
        }
        default:
            return false;
    }
}

bool MouseLossWatch::eventFilter(QObject* watched, QEvent* event) {
    if (armed_ && LosesMouse(watched, *event)) {
        SetArmed(false);
        onLoss_();
    }
    return false;
}

}  // namespace panel

/*
 * Sorts one filtered event by its type, then by whether it reached the panel, its top-level window
 * or some other widget; it keeps no state.
 */
#include "panel/window_loss.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

namespace panel {

bool WindowLosesInput(const QWidget& panel, QObject* watched, const QEvent& event) {
    const QWidget* window = panel.window();
    const bool onWindow = watched == window || watched == window->windowHandle();
    switch (event.type()) {
        case QEvent::WindowBlocked:  // a modal window opened over it
        case QEvent::WindowDeactivate:
            return onWindow;
        case QEvent::Hide:
            return onWindow || watched == &panel;
        case QEvent::WindowStateChange:
            // Maximising and restoring send this event too, so the window's present state decides.
            return onWindow && window->isMinimized();
        case QEvent::ApplicationStateChange:
            return QGuiApplication::applicationState() != Qt::ApplicationActive;
        case QEvent::Show: {
            // A popup menu or a modal window takes the input from here on.
            auto* shown = qobject_cast<QWidget*>(watched);
            // A child widget's Show fails isWindow, and a tooltip is neither Qt::Popup nor modal,
            // so both leave held input alone.
            return shown != nullptr && shown != window && shown->isWindow() &&
                   (shown->windowType() == Qt::Popup || shown->isModal());
        }
        default:
            return false;
    }
}

}  // namespace panel

// When the panel's window stops getting the user's input: a modal window opened over it, it was
// deactivated, hidden or minimised, the application went inactive, or a popup menu or modal
// window showed. Whatever the mouse or the computer keys held then never hears its release.
#pragma once

class QEvent;
class QObject;
class QWidget;

namespace panel {

// For an application-wide event filter: event, delivered to watched, takes the input from the
// window of panel.
bool WindowLosesInput(const QWidget& panel, QObject* watched, const QEvent& event);

}  // namespace panel

// The frame every dialog of the program asks the window manager for: a title bar, a close button
// only where the dialog has a system menu, and never a minimise or maximise button (a modal
// dialog is not minimised or maximised apart from its main window). The window flags say so, and
// Qt turns them into the Motif hints that most window managers follow.
//
// Openbox does not: it shows a minimise button on every window of the dialog type whatever the
// hints say, and a maximise button beside it (greyed when the dialog has a fixed size); only a
// toolbar or menu window goes without both. Under Openbox the dialog therefore names itself a
// toolbar, which Openbox frames with a title bar and a close button and keeps above its main
// window as a modal transient still. It keeps the close button of any titled window, so there
// the Filters dialog has one: it does what the dialog's Cancel does.
#pragma once

#include <QString>
#include <Qt>

class QDialog;

namespace shell {

enum class CloseButton { Without, With };

// Gives the dialog its frame: Qt::Dialog with a title bar, and the system menu with its close
// button when asked for; on X11 under Openbox also the window type
// Openbox shows without a minimise and a maximise button, each time before the dialog is shown.
// Call before the dialog is shown first.
void SetDialogFrame(QDialog& dialog, CloseButton close);

// The running window manager's name as it gives it (Openbox: "Openbox"); empty on a display that
// has none or is not X11.
QString WindowManagerName();

}  // namespace shell

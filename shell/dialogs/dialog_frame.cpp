/*
 * Sets a dialog's window flags and, on X11, waits for its Show event to change its window type
 * when the window manager calls itself Openbox. The flags are set once, but the type is written at
 * each showing, over the connection Qt itself uses. Each question to the X server waits for its
 * reply; a missing reply or property ends as an empty name, which leaves the type as Qt set it.
 */
#include "shell/dialogs/dialog_frame.h"

#include <xcb/xcb.h>

#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>

namespace shell {

namespace {

// xcb replies are allocated with malloc and belong to the caller, so they are released with free
// and not with delete.
struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
    // The 0 is only_if_exists: a name the server does not know yet becomes a new atom, so NONE
    // comes back only when there is no reply.
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

Reply<xcb_get_property_reply_t> Property(xcb_connection_t* connection, xcb_window_t window,
                                         xcb_atom_t property, xcb_atom_t type) {
    // Counted in 32-bit words: 256 of them let through at most 1024 bytes, and a longer value is
    // cut there.
    constexpr uint32_t MAX_WORDS = 256;
    return Reply<xcb_get_property_reply_t>(xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, MAX_WORDS),
        nullptr));
}

xcb_connection_t* X11Connection() {
    auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>()
                                   : nullptr;
    // Null without an application and on a platform other than X11; callers test for it before
    // they use xcb.
    return x11 != nullptr ? x11->connection() : nullptr;
}

xcb_window_t RootWindow(xcb_connection_t* connection) {
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    return screens.rem > 0 ? screens.data->root : xcb_window_t{XCB_WINDOW_NONE};
}

// The window manager names itself on the window that the root's _NET_SUPPORTING_WM_CHECK points
// at, which points at itself (a stale pointer left by a window manager that has gone does not).
QString NameOfWindowManager(xcb_connection_t* connection) {
    const xcb_atom_t check = Atom(connection, "_NET_SUPPORTING_WM_CHECK");
    const auto pointed = [&](xcb_window_t window) -> xcb_window_t {
        const auto reply = Property(connection, window, check, XCB_ATOM_WINDOW);
        // A property that is not set comes back with format 0 and no value, so this is checked
        // before four bytes are read as a window id.
        if (!reply || reply->format != 32 || xcb_get_property_value_length(reply.get()) < 4) {
            return xcb_window_t{XCB_WINDOW_NONE};
        }
        return *static_cast<const xcb_window_t*>(xcb_get_property_value(reply.get()));
    };
    const xcb_window_t manager = pointed(RootWindow(connection));
    if (manager == XCB_WINDOW_NONE || pointed(manager) != manager) return {};
    const auto name = Property(connection, manager, Atom(connection, "_NET_WM_NAME"),
                               Atom(connection, "UTF8_STRING"));
    if (!name || name->format != 8) return {};
    return QString::fromUtf8(static_cast<const char*>(xcb_get_property_value(name.get())),
                             xcb_get_property_value_length(name.get()));
}

// Openbox reads the type when it takes the window on, at its mapping; Qt wrote its own type when
// it created the window and does not write it again when it shows it.
void NameItselfAToolbar(xcb_connection_t* connection, xcb_window_t window) {
    // The types stand in order of preference, so the toolbar has to come before the dialog.
    const xcb_atom_t types[] = {Atom(connection, "_NET_WM_WINDOW_TYPE_TOOLBAR"),
                                Atom(connection, "_NET_WM_WINDOW_TYPE_DIALOG")};
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window,
                        Atom(connection, "_NET_WM_WINDOW_TYPE"), XCB_ATOM_ATOM, 32,
                        static_cast<uint32_t>(std::size(types)), types);
    xcb_flush(connection);
}

// Sets the type between the dialog's Show event and its mapping, each time it is shown.
class OpenboxFrame : public QObject {
  public:
    explicit OpenboxFrame(QDialog& dialog) : QObject(&dialog), dialog_(dialog) {
        // The filter is the dialog's child and is deleted with it, so the reference it holds needs
        // no check.
        dialog.installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &dialog_ && event->type() == QEvent::Show) {
            xcb_connection_t* connection = X11Connection();
            if (connection != nullptr &&
                NameOfWindowManager(connection) == QLatin1String("Openbox")) {
                NameItselfAToolbar(connection, static_cast<xcb_window_t>(dialog_.winId()));
            }
        }
        return false;
    }

  private:
    QDialog& dialog_;
};

Qt::WindowFlags DialogFrameFlags(CloseButton close) {
    // CustomizeWindowHint drops Qt's default title bar buttons, so only those named here are asked
    // for.
    Qt::WindowFlags flags = Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (close == CloseButton::With) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    return flags;
}

}  // namespace

void SetDialogFrame(QDialog& dialog, CloseButton close) {
    dialog.setWindowFlags(DialogFrameFlags(close));
    new OpenboxFrame(dialog);
}

QString WindowManagerName() {
    xcb_connection_t* connection = X11Connection();
    return connection != nullptr ? NameOfWindowManager(connection) : QString();
}

}  // namespace shell

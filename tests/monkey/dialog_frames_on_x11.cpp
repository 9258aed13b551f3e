// Every dialog of the program on a real X display with a window manager (run_monkey.sh starts
// Xvfb and Openbox): what the window manager allows each dialog, as it publishes it in
// _NET_WM_ALLOWED_ACTIONS, is what its frame buttons offer. A dialog is never minimised or
// maximised; it is closed from its frame where it has a system menu (Openbox keeps a close
// button on every titled window, so there the Filters dialog has one too). A plain main window
// beside them shows that the window manager's minimise and maximise are seen at all.
// Exit 0 when all match, 1 when one does not, 77 (skipped) without a window manager.
#include <xcb/xcb.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "panel/window_id.h"
#include "shell/app_state.h"
#include "shell/commands/open_command.h"
#include "shell/dialog_ids.h"
#include "shell/dialogs/about_dialog.h"
#include "shell/dialogs/dialog_frame.h"
#include "shell/dialogs/filters_dialog.h"
#include "shell/dialogs/midi_output_dialog.h"
#include "shell/dialogs/velocity_dialog.h"
#include "shell/show_message.h"
#include "song/song_file.h"

namespace {

constexpr int SKIPPED = 77;
constexpr qint64 WAIT_MS = 5000;

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using Reply = std::unique_ptr<T, FreeReply>;

xcb_connection_t* Connection() {
    return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_atom_t Atom(const char* name) {
    xcb_connection_t* c = Connection();
    const Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

std::string AtomName(xcb_atom_t atom) {
    xcb_connection_t* c = Connection();
    const Reply<xcb_get_atom_name_reply_t> reply(
        xcb_get_atom_name_reply(c, xcb_get_atom_name(c, atom), nullptr));
    if (!reply) return "?";
    return std::string(xcb_get_atom_name_name(reply.get()),
                       static_cast<size_t>(xcb_get_atom_name_name_length(reply.get())));
}

// The atoms of a window's ATOM-list property; false while the window has none.
bool AtomList(xcb_window_t window, const char* property, std::set<std::string>& names) {
    xcb_connection_t* c = Connection();
    const Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        c, xcb_get_property(c, 0, window, Atom(property), XCB_ATOM_ATOM, 0, 256), nullptr));
    if (!reply || reply->type != XCB_ATOM_ATOM || reply->format != 32) return false;
    const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply.get()));
    const int count = xcb_get_property_value_length(reply.get()) / 4;
    names.clear();
    for (int i = 0; i < count; ++i) names.insert(AtomName(atoms[i]));
    return true;
}

bool WaitFor(const std::function<bool()>& condition) {
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > WAIT_MS) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Expected {
    const char* name;
    bool close;
    bool minimise;
    bool maximise;
};

int failures = 0;

// What the window manager allows the window, once it has framed it.
void Check(QWidget* window, const Expected& expected) {
    const auto id = static_cast<xcb_window_t>(window->winId());
    std::set<std::string> allowed;
    if (!WaitFor([&] { return AtomList(id, "_NET_WM_ALLOWED_ACTIONS", allowed); })) {
        std::printf("%s: the window manager published no allowed actions\n", expected.name);
        ++failures;
        return;
    }
    std::set<std::string> types;
    AtomList(id, "_NET_WM_WINDOW_TYPE", types);
    const bool close = allowed.count("_NET_WM_ACTION_CLOSE") != 0;
    const bool minimise = allowed.count("_NET_WM_ACTION_MINIMIZE") != 0;
    const bool maximise = allowed.count("_NET_WM_ACTION_MAXIMIZE_HORZ") != 0 ||
                          allowed.count("_NET_WM_ACTION_MAXIMIZE_VERT") != 0;
    const bool ok =
        close == expected.close && minimise == expected.minimise && maximise == expected.maximise;
    std::printf("%s %s: close %d minimise %d maximise %d (expected %d %d %d); type",
                ok ? "ok  " : "FAIL", expected.name, close, minimise, maximise, expected.close,
                expected.minimise, expected.maximise);
    for (const std::string& type : types) std::printf(" %s", type.c_str());
    std::printf("\n");
    std::fflush(stdout);
    if (!ok) ++failures;
}

// Hands each modal dialog, as it comes up, to the next handler; a handler that returns false
// leaves it for a later poll.
class ModalSteps {
  public:
    ModalSteps() {
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start(20);
    }
    void Then(std::function<bool(QWidget*)> step) { steps_.push_back(std::move(step)); }
    bool Done() const { return steps_.empty(); }

  private:
    void Poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (busy_ || steps_.empty() || modal == nullptr || !modal->isVisible()) return;
        busy_ = true;
        std::function<bool(QWidget*)> step = steps_.front();
        if (step(modal)) steps_.pop_front();
        busy_ = false;
    }

    QTimer timer_;
    std::deque<std::function<bool(QWidget*)>> steps_;
    bool busy_ = false;
};

template <class T>
std::function<bool(QWidget*)> CheckAndReject(Expected expected) {
    return [expected](QWidget* modal) {
        auto* dialog = qobject_cast<T*>(modal);
        if (dialog == nullptr) return false;
        Check(dialog, expected);
        dialog->reject();
        return true;
    };
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (qGuiApp->nativeInterface<QNativeInterface::QX11Application>() == nullptr) {
        std::printf("dialog frames: not on X11; skipped\n");
        return SKIPPED;
    }
    QString manager;
    WaitFor([&] { return !(manager = shell::WindowManagerName()).isEmpty(); });
    if (manager.isEmpty()) {
        std::printf("dialog frames: no window manager on the display; skipped\n");
        return SKIPPED;
    }
    std::printf("window manager: %s\n", manager.toUtf8().constData());
    // A dialog that never comes up would leave the program waiting in the one before it.
    QTimer::singleShot(60000, [] {
        std::printf("dialog frames: still running after a minute\n");
        std::fflush(stdout);
        std::_Exit(1);
    });
    // The one window manager known to keep a close button that the hints leave out.
    const bool closeAlways = manager == QLatin1String("Openbox");

    QMainWindow frame;
    frame.setWindowTitle(QStringLiteral("Quenbry"));
    frame.resize(600, 300);
    frame.show();
    Check(&frame, {"main window", true, true, true});

    shell::AppState state;
    state.mainFrame = &frame;
    ModalSteps steps;
    steps.Then(CheckAndReject<shell::VelocityDialog>({"Velocity", true, false, false}));
    shell::VelocityDialog(&frame, state).exec();
    steps.Then(CheckAndReject<shell::FiltersDialog>({"Filters", closeAlways, false, false}));
    shell::FiltersDialog(&frame, state).exec();
    steps.Then(CheckAndReject<shell::AboutDialog>({"About", true, false, false}));
    shell::AboutDialog(&frame).exec();
    steps.Then(CheckAndReject<shell::MidiOutputDialog>({"MIDI Output", true, false, false}));
    shell::MidiOutputDialog(&frame, state).exec();
    for (const auto& [button, name] : {std::pair{shell::IDC_OUTPUT_CHOOSE_SOUNDFONT, "SoundFont"},
                                       std::pair{shell::IDC_OUTPUT_CHOOSE_WAV, "WAV file"}}) {
        steps.Then([button = button](QWidget* modal) {
            auto* dialog = qobject_cast<shell::MidiOutputDialog*>(modal);
            if (dialog == nullptr) return false;
            dialog->WavButton()->setChecked(true);
            for (auto* push : dialog->findChildren<QPushButton*>()) {
                if (panel::WindowIdOf(push) == button) {
                    QTimer::singleShot(0, push, &QPushButton::click);
                }
            }
            return true;
        });
        steps.Then(CheckAndReject<QFileDialog>({name, true, false, false}));
        steps.Then([](QWidget* modal) {
            auto* dialog = qobject_cast<shell::MidiOutputDialog*>(modal);
            if (dialog != nullptr) dialog->reject();
            return dialog != nullptr;
        });
        shell::MidiOutputDialog(&frame, state).exec();
    }
    steps.Then(CheckAndReject<QFileDialog>({"Open", true, false, false}));
    shell::ChooseSongFile(&frame, {});
    steps.Then(CheckAndReject<QMessageBox>({"message box", true, false, false}));
    shell::ShowMessage(&frame, "Error", "Bad File format - missing or invalid header");

    if (!steps.Done()) {
        std::printf("dialog frames: a dialog did not open\n");
        ++failures;
    }
    return failures == 0 ? 0 : 1;
}

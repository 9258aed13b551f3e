/*
 * Finds the help panel that fits where the user is and shows it in a single help window. An event
 * filter on the application catches F1 in the main frame and the windows it owns. HandleF1 then
 * asks PanelForMenuItem or PanelForFocus, which look up window and control ids in the help tables,
 * and passes the number to Show; 0 means no panel. Associate has to come first, since without a
 * frame the filter lets F1 through. WindowFor creates the help window or moves it to another
 * owner.
 */
#include "shell/help/help_manager.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "panel/window_id.h"
#include "shell/help/help_tables.h"

namespace shell {

namespace {

// The window that owns window: the top-level window of its parent.
QWidget* OwnerOf(const QWidget* window) {
    QWidget* parent = window->parentWidget();
    return parent != nullptr ? parent->window() : nullptr;
}

// The first window, from window up its owners, that help table 1 names.
const HelpTableEntry* EntryFor(QWidget*& window) {
    // window moves along with the search, so the caller can tell from it which window matched.
    for (int depth = 0; window != nullptr && depth < 16; ++depth) {
        if (const HelpTableEntry* entry = FindHelpTableEntry(panel::WindowIdOf(window)))
            return entry;
        window = OwnerOf(window);
    }
    return nullptr;
}

void ClosePopupMenus() {
    // Each close removes one popup from Qt's stack; the bound guards against one that refuses.
    for (int i = 0; i < 8 && QApplication::activePopupWidget() != nullptr; ++i) {
        QApplication::activePopupWidget()->close();
    }
}

}  // namespace

HelpManager::HelpManager(HelpLibrary library) : library_(std::move(library)) {}

HelpManager::~HelpManager() {
    // The application object may already be gone here. window_ clears itself when a Qt parent has
    // deleted the help window, and deleting null does nothing.
    if (qApp != nullptr) qApp->removeEventFilter(this);
    delete window_.data();
}

void HelpManager::Associate(QWidget* mainFrame, std::function<int()> queryKeysHelp) {
    frame_ = mainFrame;
    queryKeysHelp_ = std::move(queryKeysHelp);
    qApp->removeEventFilter(this);
    qApp->installEventFilter(this);
}

int HelpManager::PanelForFocus(QWidget* window, QWidget* focus) const {
    // Compared with window below: when the entry came from an owner, its subtable is not searched
    // for this window's controls and its extendedPanel is the answer.
    QWidget* named = window;
    const HelpTableEntry* entry = EntryFor(named);
    if (entry == nullptr) return 0;
    // The focused control or the nearest of its parents that the window's subtable names.
    for (QWidget* item = named == window ? focus : nullptr; item != nullptr && item != window;
         item = item->parentWidget()) {
        if (const int found = FindSubtablePanel(entry->subtable, panel::WindowIdOf(item)))
            return found;
    }
    return entry->extendedPanel;
}

int HelpManager::PanelForMenuItem(QWidget* menu) const {
    QAction* item = nullptr;
    if (auto* popup = qobject_cast<QMenu*>(menu)) item = popup->activeAction();
    if (auto* bar = qobject_cast<QMenuBar*>(menu)) item = bar->activeAction();
    // A submenu's parent is another menu, which is a window of its own; EntryFor climbs on from
    // there through the owners.
    QWidget* window = menu->parentWidget() != nullptr ? menu->parentWidget()->window() : nullptr;
    if (qobject_cast<QMenuBar*>(menu) != nullptr) window = menu->window();
    QWidget* named = window;
    const HelpTableEntry* entry = EntryFor(named);
    if (entry == nullptr) return 0;
    if (item != nullptr) {
        if (const int found = FindSubtablePanel(entry->subtable, panel::WindowIdOf(item)))
            return found;
    }
    // No item highlighted (a menu opened with the mouse that the pointer has not entered): the
    // menu's own panel, or that of the menu it opened from.
    for (QWidget* open = menu; qobject_cast<QMenu*>(open) != nullptr; open = open->parentWidget()) {
        if (const int found = FindSubtablePanel(entry->subtable, panel::WindowIdOf(open)))
            return found;
    }
    return entry->extendedPanel;
}

bool HelpManager::OwnedByFrame(const QWidget* window) const {
    for (int depth = 0; window != nullptr && depth < 16; ++depth) {
        if (window == frame_) return true;
        window = OwnerOf(window);
    }
    return false;
}

bool HelpManager::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && Window() != nullptr && watched != frame_.data() &&
        watched == window_->parentWidget()) {
        // The modal dialog that held the help window closes: the frame takes it back, so the
        // window outlives the dialog.
        if (frame_ != nullptr) WindowFor(frame_);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Null for receivers that are not widgets, such as the QWindow behind one; those events pass
    // on.
    auto* receiver = qobject_cast<QWidget*>(watched);
    if (key->key() != Qt::Key_F1 || receiver == nullptr || frame_ == nullptr) return false;
    if ((key->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier)) != 0) {
        return false;
    }
    if (!OwnedByFrame(receiver->window())) return false;
    HandleF1(receiver);
    // F1 is consumed here even when no panel was found for it.
    return true;
}

void HelpManager::HandleF1(QWidget* receiver) {
    QWidget* window = receiver->window();
    if (window == window_.data()) return HelpForHelp();
    int panel = 0;
    if (qobject_cast<QMenu*>(receiver) != nullptr || qobject_cast<QMenuBar*>(receiver) != nullptr) {
        // The panel is worked out before the menus close, because it depends on the highlighted
        // item.
        panel = PanelForMenuItem(receiver);
        ClosePopupMenus();
        window = frame_;
    } else {
        panel = PanelForFocus(window, QApplication::focusWidget());
    }
    if (panel != 0) Show(panel, window);
}

HelpWindow& HelpManager::WindowFor(QWidget* active) {
    // An open modal dialog blocks input to windows it does not own, so it becomes the owner,
    // unless it is the help window, which cannot own itself.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr || owner == window_.data()) owner = frame_;
    if (owner == nullptr && active != nullptr) owner = active->window();
    if (Window() == nullptr) {
        window_ = new HelpWindow(library_, owner);
    } else if (window_->parentWidget() != owner) {
        // setParent hides the window, so its visibility is noted first and restored along with the
        // geometry. Qt::Window keeps it a top-level window instead of a child drawn inside the
        // owner.
        const bool visible = window_->isVisible();
        const QRect geometry = window_->geometry();
        window_->setParent(owner, Qt::Window);
        window_->setGeometry(geometry);
        if (visible) window_->show();
    }
    return *Window();
}

void HelpManager::Show(int panel, QWidget* active) {
    WindowFor(active).ShowPanel(panel);
}

void HelpManager::ExtendedHelp(QWidget* activeWindow) {
    QWidget* window = activeWindow != nullptr ? activeWindow->window() : frame_.data();
    // EntryFor may change window while it climbs, so Show is given activeWindow, which stays as it
    // was passed.
    const HelpTableEntry* entry = EntryFor(window);
    if (entry != nullptr) Show(entry->extendedPanel, activeWindow);
}

void HelpManager::HelpForHelp() {
    // Falls back to panel 1222 when the library has no panel of its own on using help.
    Show(library_.Find(PANEL_USING_HELP) != nullptr ? PANEL_USING_HELP : 1222, frame_);
}

void HelpManager::KeysHelp() {
    const int panel = queryKeysHelp_ ? queryKeysHelp_() : 0;
    if (panel != 0) Show(panel, frame_);
}

void HelpManager::HelpIndex() {
    HelpWindow& window = WindowFor(frame_);
    // A window with no current panel gets the welcome panel before the index opens; otherwise the
    // current panel stays.
    if (window.CurrentPanel() == 0) window.ShowPanel(PANEL_WELCOME);
    window.ShowIndex();
}

int HelpManager::ShownPanel() const {
    const HelpWindow* window = Window();
    return window != nullptr && window->isVisible() ? window->CurrentPanel() : 0;
}

}  // namespace shell

/*
 * Filters the whole application's events to pick out key presses and releases that play the piano,
 * and passes them to the panel's handlers. Each key event is first turned into a role; a press
 * must then pass the focus, window and modifier tests, while a real release goes straight to its
 * handler. Returning true from the filter keeps the event from its widget. Other events are only
 * examined for signs that the window is losing its input.
 */
#include "panel/computer_key_watch.h"

#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>
#include <QWindow>

#include "panel/window_loss.h"

namespace panel {

ComputerKeyWatch::ComputerKeyWatch(QWidget& panel, Handlers handlers)
    : panel_(panel), handlers_(std::move(handlers)) {
    const QString platform = QGuiApplication::platformName();
    // On these platforms the native scan code tells where a key sits, whatever the layout prints
    // on it; on others RoleOfKey goes by the Qt key.
    scanCodesArePositions_ =
        platform == QLatin1String("xcb") || platform.startsWith(QLatin1String("wayland"));
    qApp->installEventFilter(this);
}

ComputerKeyWatch::~ComputerKeyWatch() {
    // qApp is null when the application object has already been destroyed.
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

bool ComputerKeyWatch::TakesText(const QWidget* focus) {
    if (focus == nullptr) return false;
    // Menus count as well: they take letters as mnemonics while they have the focus.
    if (qobject_cast<const QLineEdit*>(focus) != nullptr ||
        qobject_cast<const QAbstractSpinBox*>(focus) != nullptr ||
        qobject_cast<const QTextEdit*>(focus) != nullptr ||
        qobject_cast<const QPlainTextEdit*>(focus) != nullptr ||
        qobject_cast<const QMenuBar*>(focus) != nullptr ||
        qobject_cast<const QMenu*>(focus) != nullptr)
        return true;
    // Any other editor, such as an editable combo box's field.
    return focus->testAttribute(Qt::WA_InputMethodEnabled);
}

ComputerKeyRole ComputerKeyWatch::RoleOf(const QKeyEvent& event) const {
    return RoleOfKey(event.key(), event.nativeScanCode(), scanCodesArePositions_);
}

bool ComputerKeyWatch::ForThePiano(const QWidget& receiver, const QKeyEvent& event,
                                   const ComputerKeyRole& role) const {
    QWidget* window = panel_.window();
    if (!handlers_.enabled() || receiver.window() != window || !window->isActiveWindow())
        return false;
    // Shift is not among these, so a shifted key still plays.
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (QApplication::activePopupWidget() != nullptr || QWidget::keyboardGrabber() != nullptr)
        return false;
    const QWidget* focus = QApplication::focusWidget();
    if (TakesText(focus)) return false;
    // A slider with the focus keeps its paging keys.
    const bool octaveKey =
        role.kind == ComputerKeyRole::OCTAVE_DOWN || role.kind == ComputerKeyRole::OCTAVE_UP;
    // With a slider focused, only the octave keys are withheld; note keys and Space still go to
    // the piano.
    return !(octaveKey && qobject_cast<const QAbstractSlider*>(focus) != nullptr);
}

bool ComputerKeyWatch::LosesKeys(QObject* watched, const QEvent& event) const {
    return WindowLosesInput(panel_, watched, event);
}

bool ComputerKeyWatch::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) {
        if (LosesKeys(watched, *event)) handlers_.lost();
        return false;
    }
    // Key events reach the window's QWindow as well as the widget; the widget's are the ones.
    auto* receiver = qobject_cast<QWidget*>(watched);
    // Without this test one keystroke would be handled twice, once for the QWindow and once for
    // the widget.
    if (receiver == nullptr) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const ComputerKeyRole role = RoleOf(*key);
    if (role.kind == ComputerKeyRole::NONE) return false;
    if (type == QEvent::KeyRelease) {
        // The system's repeat sends a release before each repeated press: the key is still down.
        if (key->isAutoRepeat()) return ForThePiano(*receiver, *key, role);
        // ForThePiano is not asked here, or a note begun before the focus moved would hang. A
        // release the piano does not claim returns false and goes on to its widget.
        return handlers_.released(role);
    }
    if (!ForThePiano(*receiver, *key, role)) return false;
    // A repeated press starts nothing new but is still swallowed, so the focused widget does not
    // act on a key being held.
    if (!key->isAutoRepeat()) handlers_.pressed(role);
    return true;
}

}  // namespace panel

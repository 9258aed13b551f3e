#include "shell/commands/accelerator_filter.h"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>

#include "shell/commands/menu_table.h"

namespace shell {

AcceleratorFilter::AcceleratorFilter(QWidget& frame, std::function<void(int)> onAccelerator)
    : frame_(frame), onAccelerator_(std::move(onAccelerator)) {
    qApp->installEventFilter(this);
}

AcceleratorFilter::~AcceleratorFilter() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

int AcceleratorFilter::CommandFor(const QKeyEvent& event) {
    const Qt::KeyboardModifiers held =
        event.modifiers() &
        (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::MetaModifier);
    if (held != Qt::ControlModifier) return 0;
    for (int i = 0; i < ACCELERATOR_TABLE_1_SIZE; ++i) {
        if (event.key() == ACCELERATOR_TABLE_1[i].key) return ACCELERATOR_TABLE_1[i].command;
    }
    return 0;
}

bool AcceleratorFilter::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::ShortcutOverride && type != QEvent::KeyPress) return false;
    // Key events reach the frame's QWindow as well as the focused widget; act on the widget only.
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget == nullptr || widget->window() != &frame_) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const int command = CommandFor(*key);
    if (command == 0) return false;
    if (type == QEvent::ShortcutOverride) {
        // Claiming the override keeps any shortcut (a widget's own copy or paste action) from
        // taking the key; it then arrives here as a key press.
        key->accept();
        return true;
    }
    onAccelerator_(command);
    return true;
}

}  // namespace shell

#include "shell/dialogs/option_dialog.h"

#include <QMoveEvent>
#include <QPushButton>
#include <QShowEvent>

#include "panel/window_id.h"
#include "shell/settings_profile.h"

namespace shell {

OptionDialog::OptionDialog(QWidget* owner, CloseButton close, int dialogId, const char* title,
                           const DialogUnitRect& frame, SettingsProfile* profile,
                           const char* positionKey)
    : QDialog(owner),
      profile_(profile),
      units_(font()),
      clientHeightUnits_(frame.cy),
      positionKey_(positionKey) {
    SetDialogFrame(*this, close);
    panel::SetWindowId(this, dialogId);
    setWindowTitle(QString::fromLatin1(title));
    setFixedSize(units_.Size(frame.cx, frame.cy));
    PlaceOnDesktop(frame);
}

void OptionDialog::PlaceOnDesktop(const DialogUnitRect& frame) {
    SavedWindowPos pos{units_.Horizontal(frame.x), units_.Vertical(frame.y), 0, 0};
    if (profile_ != nullptr) {
        SavedWindowPos saved{};
        // Only the corner is applied; the dialog keeps the size of its template.
        if (profile_->QueryWindowPos(positionKey_, saved)) pos = saved;
    }
    setGeometry(QRect(DialogTopLeft(pos, size()), size()));
}

void OptionDialog::Place(QWidget* control, int id, const DialogUnitRect& rect) const {
    if (id != 0) panel::SetWindowId(control, id);
    control->setGeometry(units_.ControlRect(rect, clientHeightUnits_));
}

QPushButton* OptionDialog::AddButton(int id, const char* text, const DialogUnitRect& rect) {
    auto* button = new QPushButton(QString::fromLatin1(text), this);
    Place(button, id, rect);
    return button;
}

void OptionDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Qt delivers the placement's move just before the first show; tracking starts after it, so
    // opening the dialog never writes its own position back.
    if (!shownOnce_) {
        shownOnce_ = true;
        positionTracking_ = true;
    }
}

void OptionDialog::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (!positionTracking_ || profile_ == nullptr) return;
    profile_->WriteWindowPos(positionKey_, DialogSavedPos(geometry()));
}

}  // namespace shell

// What the Velocity and Filters dialogs share: a fixed layout in dialog units, the placement at
// the saved or the template position, and the position-tracking flag that saves every move of
// the dialog while it is open.
#pragma once

#include <QDialog>

#include "shell/dialogs/dialog_frame.h"
#include "shell/dialogs/dialog_units.h"

class QPushButton;

namespace shell {

class SettingsProfile;

class OptionDialog : public QDialog {
    Q_OBJECT
  protected:
    // frame: the template's position on the desktop and its size; the dialog keeps that size.
    OptionDialog(QWidget* owner, CloseButton close, int dialogId, const char* title,
                 const DialogUnitRect& frame, SettingsProfile* profile, const char* positionKey);

    // A control placed at its template rectangle, carrying its window id (none for id 0).
    void Place(QWidget* control, int id, const DialogUnitRect& rect) const;
    QPushButton* AddButton(int id, const char* text, const DialogUnitRect& rect);

    // Ok and Cancel end the tracking before the dialog closes, so later moves are not saved.
    void StopTracking() { positionTracking_ = false; }

    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

    SettingsProfile* profile_;

  private:
    void PlaceOnDesktop(const DialogUnitRect& frame);

    DialogUnits units_;
    int clientHeightUnits_;
    const char* positionKey_;
    bool shownOnce_ = false;
    bool positionTracking_ = false;
};

}  // namespace shell

#include "shell/dialogs/about_dialog.h"

#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>

#include "panel/window_id.h"
#include "shell/dialog_ids.h"
#include "shell/dialogs/dialog_frame.h"
#include "shell/dialogs/dialog_units.h"

namespace shell {

namespace {

constexpr DialogUnitRect ABOUT_FRAME{12, 6, 174, 150};
constexpr DialogUnitRect PICTURE_RECT{35, 70, 169, 56};

struct AboutLine {
    int id;
    const char* text;
    DialogUnitRect rect;
};

constexpr AboutLine ABOUT_LINES[] = {
    {IDC_ABOUT_PRODUCT, "Quenbry v 1.01", {5, 50, 169, 8}},
    {IDC_ABOUT_LINE2, "MIDI file player and on-screen keyboard", {5, 38, 169, 8}},
    {IDC_ABOUT_LINE3, "for the MPU-401 in its sequencer mode", {5, 26, 169, 8}},
};

}  // namespace

AboutDialog::AboutDialog(QWidget* owner) : QDialog(owner) {
    SetDialogFrame(*this, CloseButton::With);
    panel::SetWindowId(this, IDD_ABOUT);
    setWindowTitle(QStringLiteral("About"));
    const DialogUnits units(font());

    // The picture is drawn at its own size from the control's lower-left corner, as a bitmap
    // static does. Where the font makes dialog units small, a picture taller than the room above
    // that corner would be cut off at the top: the dialog then grows upwards by the difference.
    const QPixmap pixmap(QString::fromLatin1(ABOUT_PICTURE_RESOURCE));
    const QRect control = units.ControlRect(PICTURE_RECT, ABOUT_FRAME.cy);
    const QSize shown = pixmap.isNull() ? control.size() : pixmap.size();
    constexpr int PICTURE_MARGIN = 4;
    const int extraTop = std::max(0, shown.height() + PICTURE_MARGIN - (control.bottom() + 1));
    const QSize size = units.Size(ABOUT_FRAME.cx, ABOUT_FRAME.cy) + QSize(0, extraTop);
    setFixedSize(size);
    const SavedWindowPos templatePos{units.Horizontal(ABOUT_FRAME.x), units.Vertical(ABOUT_FRAME.y),
                                     0, 0};
    setGeometry(QRect(DialogTopLeft(templatePos, size), size));

    auto* picture = new QLabel(this);
    panel::SetWindowId(picture, IDB_ABOUT_PICTURE);
    picture->setPixmap(pixmap);
    picture->setGeometry(control.x(), extraTop + control.bottom() + 1 - shown.height(),
                         shown.width(), shown.height());

    for (const AboutLine& line : ABOUT_LINES) {
        auto* label = new QLabel(QString::fromLatin1(line.text), this);
        panel::SetWindowId(label, line.id);
        label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        label->setGeometry(units.ControlRect(line.rect, ABOUT_FRAME.cy, extraTop));
    }
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    panel::SetWindowId(ok, DID_OK);
    ok->setGeometry(units.ControlRect({65, 5, 40, 14}, ABOUT_FRAME.cy, extraTop));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
}

}  // namespace shell

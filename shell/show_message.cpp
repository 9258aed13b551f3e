#include "shell/show_message.h"

#include <QMessageBox>
#include <QString>

#include "shell/dialogs/dialog_frame.h"

namespace shell {

void ShowMessage(QWidget* owner, const std::string& caption, const std::string& text) {
    // The box stays silent: nothing here calls QApplication::beep().
    QMessageBox box(owner);
    box.setIcon(QMessageBox::Warning);
    box.setWindowTitle(QString::fromStdString(caption));
    box.setText(QString::fromStdString(text));
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    // After the modality, which gives the box the flags of a plain dialog again.
    SetDialogFrame(box, CloseButton::With);
    box.exec();
}

}  // namespace shell

// The About dialog (1403): the program's picture and product line, closed with Ok, Enter or Esc.
#pragma once

#include <QDialog>

namespace shell {

constexpr char ABOUT_PICTURE_RESOURCE[] = ":/bitmaps/1104.bmp";

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* owner);
};

}  // namespace shell

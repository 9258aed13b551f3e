// The "Quenbry Help" window: the panel on the right, the contents and the index on the left,
// and a Back button through the panels shown before.
#pragma once

#include <QWidget>
#include <vector>

#include "shell/help/help_library.h"

class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QPushButton;

namespace shell {

class HelpWindow : public QWidget {
    Q_OBJECT
  public:
    HelpWindow(const HelpLibrary& library, QWidget* owner);

    // Shows the panel (a note in its place when the library lacks it) and brings the window up.
    void ShowPanel(int number);
    // Brings the window up with the index in front and the focus on its search field.
    void ShowIndex();
    int CurrentPanel() const { return current_; }

    QTextBrowser* Browser() const { return browser_; }
    QListWidget* IndexList() const { return index_; }

  protected:
    void keyPressEvent(QKeyEvent* event) override;  // Esc closes the window

  private:
    void Display(int number);
    void Back();
    void FilterIndex(const QString& text);
    void BringUp();

    const HelpLibrary& library_;
    QTabWidget* tabs_ = nullptr;
    QListWidget* contents_ = nullptr;
    QLineEdit* search_ = nullptr;
    QListWidget* index_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QPushButton* back_ = nullptr;
    int current_ = 0;
    std::vector<int> history_;
    bool placed_ = false;
};

}  // namespace shell

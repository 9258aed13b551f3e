// The help system behind HelpSystem: the library, the viewer window, and F1 through the help
// tables for the main frame and every window it owns.
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

#include "shell/help/help_library.h"
#include "shell/help/help_system.h"
#include "shell/help/help_window.h"

class QMenu;

namespace shell {

class HelpManager : public QObject, public HelpSystem {
  public:
    explicit HelpManager(HelpLibrary library);
    ~HelpManager() override;

    void Associate(QWidget* mainFrame, std::function<int()> queryKeysHelp) override;
    void ExtendedHelp(QWidget* activeWindow) override;
    void HelpForHelp() override;
    void KeysHelp() override;
    void HelpIndex() override;
    int ShownPanel() const override;

    // The panel F1 shows for the focused widget of window, or for the item of an open menu.
    int PanelForFocus(QWidget* window, QWidget* focus) const;
    int PanelForMenuItem(QWidget* menu) const;
    // Null while there is none, and while it is being destroyed.
    HelpWindow* Window() const { return qobject_cast<HelpWindow*>(window_.data()); }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool OwnedByFrame(const QWidget* window) const;
    void HandleF1(QWidget* receiver);
    // The window's help window, created at first use and kept above whatever modal dialog is open
    // so that it takes input while the dialog waits.
    HelpWindow& WindowFor(QWidget* active);
    void Show(int panel, QWidget* active);

    HelpLibrary library_;
    QPointer<QWidget> frame_;
    std::function<int()> queryKeysHelp_;
    // Held as a plain widget: Qt still sends it events while ~QWidget runs, when it is no longer
    // a HelpWindow.
    QPointer<QWidget> window_;
};

}  // namespace shell

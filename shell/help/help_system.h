// Help: the help library "quenbry.hlp", help table 1 with its subtables, and the "Quenbry Help"
// viewer window. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace shell {

class HelpSystem {
  public:
    // Finds "quenbry.hlp" and reads it. Looked for, in this order: beside the program, then in
    // ../share/quenbry/ from the program's folder, then in the data folder it was installed to
    // (CMAKE_INSTALL_PREFIX/share/quenbry/). Returns null and says once on standard error where
    // it looked when no library can be read; the help commands then do nothing.
    static std::unique_ptr<HelpSystem> Create();
    // The same over one library file (tests, or a library kept elsewhere).
    static std::unique_ptr<HelpSystem> CreateFromLibrary(const std::string& path);
    // The places Create() looks, in order.
    static std::vector<std::string> LibraryCandidates();
    virtual ~HelpSystem() = default;

    // Binds help to the main frame (window id 1) and the windows it owns: F1 shows the help of
    // the focused item through the help tables. queryKeysHelp answers the keys-help question
    // (the main window returns 1223).
    virtual void Associate(QWidget* mainFrame, std::function<int()> queryKeysHelp) = 0;

    // The help commands, for the active window.
    virtual void ExtendedHelp(QWidget* activeWindow) = 0;  // Welcome; dialogs' Help buttons
    virtual void HelpForHelp() = 0;
    virtual void KeysHelp() = 0;
    virtual void HelpIndex() = 0;

    // The panel the viewer shows now, 0 when it is hidden (for tests).
    virtual int ShownPanel() const = 0;
};

}  // namespace shell

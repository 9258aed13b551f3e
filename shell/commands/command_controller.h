// The main window's commands: menu 1 and accelerator table 1, the enabling rule of the
// playback items, Open / Open Recent / Play / Stop / Continue / Exit, the option and About
// dialogs, the help commands, and the message boxes of the workers' warnings. Main thread only.
#pragma once

#include <QObject>
#include <QString>

class QMainWindow;

namespace shell {

struct AppState;

class CommandController : public QObject {
    Q_OBJECT
  public:
    CommandController(QMainWindow& frame, AppState& state);
    ~CommandController() override;

    // Builds the menu bar and the accelerators on the frame.
    void InstallMenu();
    // UM_TOO_MANY_TRACKS, UM_TRACK_COUNT_INVALID, UM_BAD_TRACK_HEADER, UM_BAD_SONG_HEADER: shows
    // the box and returns true; any other message returns false.
    bool HandleUserMessage(int message);
    // A song named on the command line or dropped on the window: opened as Open does (with
    // "cannot open PATH: REASON" for a file that cannot be read) and, once opened, played.
    void OpenAndPlay(const QString& path);
    // Runs a command by its menu id (2001 Open ... 2025 About); unknown ids are ignored.
    void RunCommand(int id);

  private:
    struct Impl;
    Impl* impl_;
};

}  // namespace shell

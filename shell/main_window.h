// The main window: frame window id 1, title "Quenbry", icon 1, the menu bar of the commands and
// the keyboard panel as its client. It dispatches: the panel plays and paints, the commands
// handle the menu and the workers' warnings, the profile keeps its position. Main thread only.
#pragma once

#include <QElapsedTimer>
#include <QMainWindow>
#include <QTimer>
#include <memory>
#include <optional>

#include "shell/settings_profile.h"

namespace panel {
class KeyboardPanel;
class PositionControls;
}  // namespace panel

namespace shell {

struct AppState;
class CommandController;

class MainWindow : public QMainWindow {
    Q_OBJECT
  public:
    // state.output and state.sequencer must exist; fills state.mainFrame and
    // state.setPlaybackLed before the commands are built.
    explicit MainWindow(AppState& state);
    ~MainWindow() override;

    // Gives the window its start-up geometry ("MWPos" or the computed one) and shows it; from
    // then on every move and resize is saved.
    void PlaceAndShow();

    // A user message posted by a playback worker, on the main thread in the order posted.
    void HandleUserMessage(int message);

    panel::KeyboardPanel* Panel() const { return panel_; }
    CommandController* Commands() const { return commands_.get(); }
    panel::PositionControls* Position() const { return position_.get(); }

  protected:
    void closeEvent(QCloseEvent* event) override;
    // A song file dropped on the window is opened and played.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    // How often a close that waits for the song's worker looks again, and how long it waits at
    // most before it joins the worker (which a stop normally ends within milliseconds).
    static constexpr int CLOSE_POLL_MS = 2;
    static constexpr int CLOSE_WAIT_LIMIT_MS = 2000;

    void SavePosition();
    void CloseOnceTheWorkerHasEnded();

    AppState& state_;
    panel::KeyboardPanel* panel_ = nullptr;
    std::unique_ptr<CommandController> commands_;
    std::unique_ptr<panel::PositionControls> position_;
    bool trackingPosition_ = false;
    std::optional<SavedWindowPos> lastSaved_;
    QTimer closeWait_;  // runs while a close waits for the song's worker to end
    QElapsedTimer closeWaitStarted_;
};

}  // namespace shell

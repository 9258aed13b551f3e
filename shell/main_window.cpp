#include "shell/main_window.h"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMimeData>
#include <QScreen>
#include <QSpinBox>
#include <vector>

#include "mpu/mpu_output.h"
#include "panel/keyboard_panel.h"
#include "panel/position_controls.h"
#include "panel/window_id.h"
#include "sequencer/playback_control.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/commands/recording_commands.h"
#include "shell/midi_input_settings.h"
#include "shell/song_argument.h"
#include "shell/song_position.h"
#include "shell/window_placement.h"

namespace shell {
namespace {

QRect PrimaryScreenGeometry() {
    const QScreen* primary = QGuiApplication::primaryScreen();
    return primary != nullptr ? primary->geometry() : QRect();
}

std::vector<QRect> ScreenGeometries() {
    std::vector<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens()) screens.push_back(screen->geometry());
    return screens;
}

panel::PanelOutput PanelOutputFor(AppState& state) {
    return panel::PanelOutput{&state.output->queue, &state.velocity,
                              &sequencer::FilterFlags(*state.sequencer), state.liveNotes.get(),
                              &state.keyOptions};
}

bool SamePos(const SavedWindowPos& a, const SavedWindowPos& b) {
    return a.x == b.x && a.y == b.y && a.cx == b.cx && a.cy == b.cy;
}

}  // namespace

MainWindow::MainWindow(AppState& state) : state_(state) {
    panel::SetWindowId(this, ID_MAIN_FRAME);
    setWindowTitle(QStringLiteral("Quenbry"));
    setWindowIcon(QIcon(QStringLiteral(":/icons/quenbry.png")));

    panel_ = new panel::KeyboardPanel(PanelOutputFor(state), this);
    if (state.output != nullptr) state.liveNotes->SetQueue(&state.output->queue);
    setCentralWidget(panel_);
    // The keys have the focus from the start, so the computer keys play at once.
    panel_->setFocus();
    // A MIDI keyboard played on the Ch: channel follows the spin button.
    state.playChannel = panel_->ChannelSpin()->value() - 1;
    ApplyMidiInputRouting(state);
    connect(panel_->ChannelSpin(), &QSpinBox::valueChanged, this, [this](int channel) {
        state_.playChannel = channel - 1;
        ApplyMidiInputRouting(state_);
    });
    position_ = std::make_unique<panel::PositionControls>(*panel_, PositionSourceFor(state));

    state.mainFrame = this;
    state.setPlaybackLed = [this](panel::LedState led) {
        panel_->SetPlaybackLed(led);
        position_->Wake();
    };
    state.positionMoved = [this] { position_->Wake(); };
    closeWait_.setInterval(CLOSE_POLL_MS);
    connect(&closeWait_, &QTimer::timeout, this, [this] { CloseOnceTheWorkerHasEnded(); });
    state.beforeOutputChange = [this] {
        panel_->MouseLost();
        panel_->ComputerKeysLost();
    };
    state.afterOutputChange = [this] { panel_->SetOutput(PanelOutputFor(state_)); };
    state.keyOptionsChanged = [this] { panel_->KeyOptionsChanged(); };
    commands_ = std::make_unique<CommandController>(*this, state);
    commands_->InstallMenu();
    setAcceptDrops(true);
}

MainWindow::~MainWindow() {
    position_.reset();
    state_.setPlaybackLed = nullptr;
    state_.positionMoved = nullptr;
    state_.beforeOutputChange = nullptr;
    state_.afterOutputChange = nullptr;
    state_.keyOptionsChanged = nullptr;
    state_.mainFrame = nullptr;
}

void MainWindow::PlaceAndShow() {
    SavedWindowPos stored{};
    std::optional<SavedWindowPos> found;
    if (state_.profile != nullptr && state_.profile->QueryWindowPos(KEY_MAIN_WINDOW_POS, stored)) {
        found = stored;
    }
    const QRect primary = PrimaryScreenGeometry();
    // Without a screen to measure, the computed geometry would be empty: keep Qt's default.
    if (!primary.isEmpty() || found)
        setGeometry(StartupGeometry(found, ScreenGeometries(), primary));
    trackingPosition_ = true;
    show();
}

void MainWindow::HandleUserMessage(int message) {
    if (panel::PlaybackLedFor(message)) {
        panel_->ShowPlaybackState(message);
        return;
    }
    commands_->HandleUserMessage(message);
}

// The song is stopped first and its worker must have ended before the keys' note-offs go out,
// so that none of them comes before the song's last entry. The stop returns at once; the worker
// ends on its own moments later, and until it has the window stays open and answering, then
// closes by itself.
void MainWindow::closeEvent(QCloseEvent* event) {
    // Asked once, before anything stops: Cancel leaves the window as it was.
    if (!closeWait_.isActive() && !OfferUnsavedRecording(state_, *this)) {
        event->ignore();
        return;
    }
    sequencer::Sequencer& sequencer = *state_.sequencer;
    if (sequencer::WorkerRunning(sequencer)) {
        if (!closeWait_.isActive()) {
            sequencer::StopCommand(sequencer);
            closeWaitStarted_.start();
            closeWait_.start();
        }
        event->ignore();
        return;
    }
    closeWait_.stop();
    panel_->SilenceKeys();
    panel_->DeleteKeyBitmaps();
    event->accept();
}

void MainWindow::CloseOnceTheWorkerHasEnded() {
    if (sequencer::WorkerRunning(*state_.sequencer)) {
        if (!closeWaitStarted_.hasExpired(CLOSE_WAIT_LIMIT_MS)) return;
        // A worker that does not end after its stop: the window waits for it after all rather
        // than never closing.
        sequencer::StopWorkerAndWait(*state_.sequencer);
    }
    closeWait_.stop();
    close();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData() != nullptr && DroppedSongPath(*event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MainWindow::dropEvent(QDropEvent* event) {
    const std::optional<QString> path =
        event->mimeData() != nullptr ? DroppedSongPath(*event->mimeData()) : std::nullopt;
    if (!path) return;
    event->acceptProposedAction();
    // The drag source waits for the drop to end: the song opens once it has.
    QMetaObject::invokeMethod(
        this, [this, song = *path] { commands_->OpenAndPlay(song); }, Qt::QueuedConnection);
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    SavePosition();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    SavePosition();
}

// Written at every move and resize; a geometry already in the file is not written again.
void MainWindow::SavePosition() {
    if (!trackingPosition_ || state_.profile == nullptr) return;
    const SavedWindowPos pos = FromQtGeometry(geometry(), PrimaryScreenGeometry());
    if (lastSaved_ && SamePos(*lastSaved_, pos)) return;
    if (state_.profile->WriteWindowPos(KEY_MAIN_WINDOW_POS, pos)) lastSaved_ = pos;
}

}  // namespace shell

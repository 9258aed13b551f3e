// The commands on a plain main window over the real stack: the sequencer, the MPU-401 output
// and the software MPU-401 with no sound, paced so that a long song is still playing when the
// test acts. The fixture plays the main window's part: it hands the workers' messages to the
// controller (and the LED's two to a record of LED states) on the main thread.
#pragma once

#include <gtest/gtest.h>

#include <QMainWindow>
#include <QTemporaryDir>
#include <QTimer>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/commands/command_controller.h"
#include "shell/commands/playback_items.h"
#include "shell/help/help_system.h"
#include "shell/profile_writer.h"
#include "shell/settings_profile.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/commands/modal_driver.h"
#include "tests/support/message_recorder.h"

class QAction;
class QFileDialog;
class QMenu;

namespace commandstest {

// The workers' road to the main thread in these tests: posted from any thread, handled on the
// main thread in the order posted. A plain mutex rather than Qt's event queue, whose lock
// ThreadSanitizer cannot see (Qt is not built with it).
class MessageRelay {
  public:
    explicit MessageRelay(std::function<void(int)> handle);
    void Post(int message);

  private:
    void Deliver();

    std::function<void(int)> handle_;
    std::mutex mutex_;
    std::deque<int> posted_;
    QTimer timer_;
};

// Types path into the file dialog's name field and presses Open, as the user does. Not
// QFileDialog::selectFile: that leaves the field alone once it has the keyboard focus, which it
// gets when the dialog's window is activated, and the driver may act before or after that.
void ChooseFile(QFileDialog& dialog, const std::string& path);

// A song of one track: a note held from the start to the end, with `notes` short notes of
// other keys under it, `delta` ticks apart.
smf::Bytes HeldNoteSong(int notes, int delta = 10);
// Three short notes.
smf::Bytes ShortSong();

class CommandTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes bytes as a file in the test's folder and returns its full path.
    std::string WriteFile(const std::string& name, const smf::Bytes& bytes);
    // Opens the item's menu as the user does (the playback items are enabled as the state says)
    // and chooses the item when it is enabled.
    void Choose(int id);
    // Runs Open from the File menu and chooses path in the file dialog; with refused, the
    // message box that refuses the file is written down and closed.
    void OpenThroughDialog(const std::string& path, bool refused = false);

    QAction* Action(int id) const;
    QMenu* Menu(int id) const;
    // Opens the File menu as the user does, reads its playback items and closes it again.
    shell::PlaybackItems FileMenuItems();
    // Runs the event loop until condition holds, at most a few seconds.
    bool WaitUntil(const std::function<bool()>& condition);
    // Until the worker's message has been handled (counting from the given index).
    bool WaitForMessage(int message, size_t from = 0);
    bool WorkerFinished();
    // Until every message the workers have posted has been handled: no worker is left, and a
    // marker posted behind their messages has come through the relay. What a test then finds
    // missing was never sent.
    bool FlushMessages();
    std::string ProfileString(const char* key) const;

    int Playing() { return sequencer::IsPlaying(*sequencer_) ? 1 : 0; }
    int SongEnded() { return sequencer::SongEnded(*sequencer_) ? 1 : 0; }

    QTemporaryDir folder_;
    std::unique_ptr<shell::SettingsProfile> profile_;
    // As in the program, the commands' settings reach the file from the writer's thread.
    std::unique_ptr<shell::ProfileWriter> profileWriter_;
    std::shared_ptr<testsupport::MessageRecorder> observer_;
    std::unique_ptr<sequencer::PlaybackStack> stack_;
    sequencer::Sequencer* sequencer_ = nullptr;
    std::unique_ptr<shell::HelpSystem> help_;
    std::unique_ptr<QMainWindow> frame_;
    shell::AppState state_;
    std::unique_ptr<shell::CommandController> controller_;
    ModalDriver modal_;
    std::unique_ptr<MessageRelay> relay_;
    std::vector<int> handled_;  // the workers' messages, as the window handled them
    std::vector<int> leds_;     // every state the "PB " LED was set to

  private:
    void Handle(int message);

    int flushesHandled_ = 0;
};

}  // namespace commandstest

// The main window over the real stack (sequencer, MPU-401 output, software MPU-401 with no sound)
// on the offscreen platform: its frame, start-up placement, the saved position, the workers'
// messages, notes from the keys reaching the device, and the order of closing.
#include "shell/main_window.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QScreen>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "assembly/program_stack.h"
#include "device/device_clock.h"
#include "live/live_notes.h"
#include "mpu/event_queue.h"
#include "panel/key_looks.h"
#include "panel/keyboard_panel.h"
#include "panel/led.h"
#include "panel/position_controls.h"
#include "panel/window_id.h"
#include "platform/char_device.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/commands/open_command.h"
#include "shell/dialog_ids.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "shell/window_placement.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/message_recorder.h"
#include "tests/support/wait_until.h"

namespace {

using namespace std::chrono_literals;
using Message = std::vector<uint8_t>;
using smf::operator+;

// Virtual time that can be stopped: while the gate is shut no deadline ever comes, so the device
// holds its next event and asks for nothing more; once open, time jumps to each deadline at once.
class GateClock : public device::DeviceClock {
  public:
    double Now() const override { return now_.load(); }
    void WaitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& wake,
                   double deadline) override {
        if (!open_.load()) {
            wake.wait_for(lock, 1ms);  // the caller asks again
            return;
        }
        if (deadline > now_.load()) now_.store(deadline);
    }
    void Open() { open_.store(true); }
    void Shut() { open_.store(false); }

  private:
    std::atomic<double> now_{0.0};
    std::atomic<bool> open_{true};
};

// One track of `notes` short notes on keys 60..71, 10 ticks apart.
smf::Bytes LongSong(int notes) {
    smf::Bytes events;
    for (int i = 0; i < notes; ++i) {
        const uint8_t key = static_cast<uint8_t>(60 + i % 12);
        events = events + smf::Bytes{0x00, 0x90, key, 80} + smf::Bytes{0x0A, 0x80, key, 0};
    }
    events = events + smf::Bytes{0x00, 0xFF, 0x2F, 0x00};
    return smf::File(smf::Header(0, 1, 96), {events});
}

class MainWindowTest : public testing::Test {
  public:
    QTemporaryDir folder;
    std::unique_ptr<shell::SettingsProfile> profile;
    std::shared_ptr<GateClock> clock = std::make_shared<GateClock>();
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    std::unique_ptr<shell::UserMessageMailbox> mailbox;
    std::unique_ptr<sequencer::PlaybackStack> stack;
    shell::AppState state;
    std::unique_ptr<shell::MainWindow> window;
    std::vector<int> handled;

    void SetUp() override {
        QApplication::setQuitOnLastWindowClosed(false);
        shell::InitResources();
        ASSERT_TRUE(folder.isValid());
        profile =
            std::make_unique<shell::SettingsProfile>(folder.filePath("quenbry.ini").toStdString());
        device::DeviceOptions options;
        options.output.kind = device::OutputKind::None;
        options.clock = clock;
        options.observer = observer;
        mailbox = std::make_unique<shell::UserMessageMailbox>();
        stack = assembly::OpenProgramStack(options, mailbox->Poster()).stack;
        ASSERT_NE(stack, nullptr);
        state.output = &stack->output;
        state.profile = profile.get();
        state.sequencer = stack->sequencer.get();
    }

    void TearDown() override {
        clock->Open();
        window.reset();
        if (stack != nullptr) stack->sequencer.reset();
        mailbox.reset();
        state.songFile.reset();
        stack.reset();
        platform::RemoveDevice("MPU401");
    }

    void OpenWindow() {
        window = std::make_unique<shell::MainWindow>(state);
        mailbox->SetHandler([this](int message) {
            handled.push_back(message);
            window->HandleUserMessage(message);
        });
        window->PlaceAndShow();
    }

    panel::KeyboardPanel& Panel() const { return *window->Panel(); }

    QString WriteSong(const char* name, const smf::Bytes& bytes) {
        const QString path = folder.filePath(name);
        std::ofstream file(path.toStdString(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path;
    }

    void Click(int x, int y, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(&Panel(), button, {}, Panel().ToQt(x, y));
    }

    // Runs the event loop until condition holds, at most a few seconds.
    static bool WaitUntil(const std::function<bool()>& condition) {
        return testsupport::WaitUntil(condition, testsupport::WaitLimit, [] {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        });
    }

    std::vector<Message> Played() const {
        std::vector<Message> played;
        for (const auto& message : observer->Messages()) played.push_back(message.bytes);
        return played;
    }

    static QRect PrimaryScreen() { return QGuiApplication::primaryScreen()->geometry(); }

    // The keys of the song's note-ons (velocity 80) among what was played, in order.
    static std::vector<int> SongNoteKeys(const std::vector<Message>& played) {
        std::vector<int> keys;
        for (const Message& message : played) {
            if (message.size() == 3 && message[0] == 0x90 && message[2] == 80)
                keys.push_back(message[1]);
        }
        return keys;
    }
    // The song's note-ons (velocity 80) among what was played.
    static int SongNoteOns(const std::vector<Message>& played) {
        int count = 0;
        for (const Message& message : played) {
            count += message.size() == 3 && message[0] == 0x90 && message[2] == 80 ? 1 : 0;
        }
        return count;
    }

    // Plays song with the clock shut: its first note sounds at time 0, and the device then holds
    // the next one for good, as in a rest that never ends.
    void PlayWhileTimeStandsStill(const smf::Bytes& song) {
        clock->Shut();
        state.songFile = song::SongFile::FromBytes(song);
        sequencer::SetSongFile(*state.sequencer, state.songFile.get());
        sequencer::PlayCommand(*state.sequencer);
        ASSERT_TRUE(WaitUntil([&] { return SongNoteOns(Played()) == 1; }));
    }

    // Runs command with the clock shut. A command that waits for the music would never return:
    // after a few seconds a watchdog lets time run again, and the result says so.
    static testing::AssertionResult ReturnsWhileTimeStandsStill(
        GateClock& gate, const std::function<void()>& command) {
        std::atomic<bool> returned{false};
        std::atomic<bool> released{false};
        std::thread watchdog([&] {
            if (!testsupport::WaitUntil([&] { return returned.load(); }, 3s)) {
                released.store(true);
                gate.Open();
            }
        });
        command();
        returned.store(true);
        watchdog.join();
        if (released.load())
            return testing::AssertionFailure() << "it returned only once the music went on";
        return testing::AssertionSuccess();
    }
};

TEST_F(MainWindowTest, TheFrameCarriesItsIdTitleIconMenuAndTheKeyboard) {
    OpenWindow();
    EXPECT_EQ(window->property("quenbryId").toInt(), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quenbry"));
    EXPECT_FALSE(window->windowIcon().isNull());
    EXPECT_FALSE(window->menuBar()->actions().isEmpty());
    EXPECT_EQ(window->centralWidget(), window->Panel());
    EXPECT_EQ(state.mainFrame, window.get());
    ASSERT_TRUE(state.setPlaybackLed);
    state.setPlaybackLed(panel::LedState::Green);
    EXPECT_EQ(Panel().PlaybackLed()->State(), 2);
}

TEST_F(MainWindowTest, WithoutAStoredPositionTheWindowTakesTheComputedGeometry) {
    OpenWindow();
    const QRect screen = PrimaryScreen();
    const QRect expected =
        shell::ToQtGeometry(shell::ComputedWindowPos(screen.width(), screen.height()), screen);
    EXPECT_EQ(window->geometry(), expected);
}

// A width the keyboard panel allows with the application's font (it keeps its band whole).
int AllowedWidth(int wanted) {
    const QFontMetrics metrics(QApplication::font());
    return std::max(wanted, panel::KeyboardPanel::MinimumClientWidth(
                                panel::FontMetrics{metrics.height(), metrics.maxWidth()}));
}

TEST_F(MainWindowTest, AStoredPositionIsAppliedAsItStands) {
    const shell::SavedWindowPos stored{-40, 30, AllowedWidth(700), 260};  // partly off the left
    profile->WriteWindowPos(shell::KEY_MAIN_WINDOW_POS, stored);
    OpenWindow();
    EXPECT_EQ(window->geometry(), shell::ToQtGeometry(stored, PrimaryScreen()));
}

TEST_F(MainWindowTest, AStoredPositionOnNoScreenIsBroughtBack) {
    const int width = AllowedWidth(640);
    profile->WriteWindowPos(shell::KEY_MAIN_WINDOW_POS, {20000, 30, width, 200});
    OpenWindow();
    EXPECT_TRUE(PrimaryScreen().contains(window->geometry()));
    EXPECT_EQ(window->geometry().size(), QSize(width, 200));
}

TEST_F(MainWindowTest, EveryMoveAndResizeIsSavedAtOnce) {
    OpenWindow();
    const QRect moved(15, 40, AllowedWidth(620), 210);
    window->setGeometry(moved);
    shell::SavedWindowPos saved{};
    ASSERT_TRUE(
        shell::SettingsProfile(profile->Path()).QueryWindowPos(shell::KEY_MAIN_WINDOW_POS, saved));
    EXPECT_EQ(shell::ToQtGeometry(saved, PrimaryScreen()), moved);
    window->move(25, 50);  // the frame's position; the saved geometry is the window's own
    ASSERT_TRUE(
        shell::SettingsProfile(profile->Path()).QueryWindowPos(shell::KEY_MAIN_WINDOW_POS, saved));
    EXPECT_EQ(shell::ToQtGeometry(saved, PrimaryScreen()), window->geometry());
    EXPECT_NE(window->geometry().topLeft(), QPoint(15, 40));
}

TEST_F(MainWindowTest, ThePlaybackMessagesSetThePlaybackLed) {
    OpenWindow();
    mailbox->Post(sequencer::UM_PLAYBACK_STARTED);
    ASSERT_TRUE(WaitUntil([&] { return handled.size() == 1; }));
    EXPECT_EQ(Panel().PlaybackLed()->State(), 1);
    mailbox->Post(sequencer::UM_PLAYBACK_ENDED);
    ASSERT_TRUE(WaitUntil([&] { return handled.size() == 2; }));
    EXPECT_EQ(Panel().PlaybackLed()->State(), 0);
}

TEST_F(MainWindowTest, ClickedKeysReachTheDeviceOnTheChosenChannel) {
    OpenWindow();
    const QRect panel = Panel().rect();
    ASSERT_GT(Panel().Layout().keyboardHeight, 10);
    Click(1, 1 + panel.height() / 10);  // the lowest C, note 24
    Panel().ChannelSpin()->setValue(10);
    Click(panel.width() - 2, 1 + panel.height() / 10);  // the top C, note 108
    ASSERT_TRUE(WaitUntil([&] { return Played().size() >= 4; }));
    EXPECT_EQ(Played(), (std::vector<Message>{
                            {0x90, 24, 127}, {0x90, 24, 0}, {0x99, 108, 127}, {0x99, 108, 0}}));
}

TEST_F(MainWindowTest, ClosingDuringPlaybackEndsTheSongThenSilencesTheHeldKeysOnce) {
    OpenWindow();
    const int lowY = 1 + Panel().height() / 10;
    // Hold, then play note 24 and leave it sounding.
    QTest::mousePress(&Panel(), Qt::RightButton, {}, Panel().ToQt(5, 5));
    Click(1, lowY);
    ASSERT_TRUE(WaitUntil([&] { return Played().size() == 1; }));

    // Time stands still: the device holds the song's second note for good.
    PlayWhileTimeStandsStill(LongSong(200));
    window->close();
    EXPECT_EQ(sequencer::IsPlaying(*state.sequencer), false);
    // The worker ends without the music going on, and the window closes by itself.
    ASSERT_TRUE(WaitUntil([&] { return !window->isVisible(); }));

    ASSERT_TRUE(WaitUntil([&] {
        const auto played = Played();
        return !played.empty() && played.back() == Message{0x90, 24, 0};
    }));
    const std::vector<Message> played = Played();
    int noteOffs = 0;
    for (const Message& message : played) noteOffs += message == Message{0x90, 24, 0} ? 1 : 0;
    EXPECT_EQ(noteOffs, 1) << "the held key's note-off comes once, after the song";
    EXPECT_EQ(SongNoteOns(played), 1) << "what the song had queued is not played";
    EXPECT_TRUE(Panel().KeyBitmap(panel::SHAPE_NOTCH_RIGHT).isNull());
    EXPECT_TRUE(WaitUntil(
        [&] { return !handled.empty() && handled.back() == sequencer::UM_PLAYBACK_ENDED; }));
}

// With the device's time standing still at the song's start, it plays the first note and holds
// the next event: only that note's key lights, although the queue holds many more notes.
TEST_F(MainWindowTest, TheKeysOfTheNotesTheDeviceHasPlayedLightUntilStopAndTheSongsEnd) {
    OpenWindow();
    auto litKeys = [&] {
        int lit = 0;
        for (const uint8_t look : Panel().Looks()) lit += panel::LitChannel(look) >= 0 ? 1 : 0;
        return lit;
    };
    const int firstKey = 60 - panel::BaseNote;
    clock->Shut();
    state.songFile = song::SongFile::FromBytes(LongSong(40));
    sequencer::SetSongFile(*state.sequencer, state.songFile.get());
    window->Commands()->RunCommand(shell::IDM_PLAY);
    ASSERT_TRUE(WaitUntil([&] { return panel::LitChannel(Panel().Looks()[firstKey]) == 0; }));
    ASSERT_TRUE(WaitUntil([&] { return stack->output.queue.entryCount.load() > 10; }));
    EXPECT_EQ(litKeys(), 1) << "queued notes light nothing";
    // The queue's side of Stop first: the worker waits for room the frozen device never makes.
    mpu::StopSong(stack->output.queue);
    window->Commands()->RunCommand(shell::IDM_STOP);
    EXPECT_TRUE(WaitUntil([&] { return litKeys() == 0; })) << "dark at Stop";
    EXPECT_TRUE(WaitUntil([&] {
        return !mpu::IsSounding(stack->output.queue.soundingKeys, 0, 60);
    })) << "the stop's note-off has reached the sounding notes";

    // The stopped worker says that it ended once it has; only then does the next run begin.
    ASSERT_TRUE(WaitUntil([&] {
        return std::find(handled.begin(), handled.end(), sequencer::UM_PLAYBACK_ENDED) !=
               handled.end();
    }));
    handled.clear();
    clock->Open();
    window->Commands()->RunCommand(shell::IDM_PLAY);
    ASSERT_TRUE(WaitUntil([&] {
        const auto started =
            std::find(handled.begin(), handled.end(), sequencer::UM_PLAYBACK_STARTED);
        return started != handled.end() &&
               std::find(started, handled.end(), sequencer::UM_PLAYBACK_ENDED) != handled.end();
    }));
    EXPECT_EQ(litKeys(), 0) << "dark at the song's end";
    EXPECT_FALSE(Panel().PollingSoundingKeys());
}

TEST_F(MainWindowTest, ClosingWithoutPlaybackSilencesTheHeldKeysAtOnce) {
    OpenWindow();
    const int lowY = 1 + Panel().height() / 10;
    QTest::mousePress(&Panel(), Qt::RightButton, {}, Panel().ToQt(5, 5));
    Click(1, lowY);
    Click(Panel().width() / 2, lowY);
    window->close();
    ASSERT_TRUE(WaitUntil([&] { return Played().size() == 4; }));
    const std::vector<Message> played = Played();
    EXPECT_EQ(played[2], (Message{0x90, 24, 0}));
    EXPECT_EQ(played[3][2], 0);
}

// An unsaved take is offered for saving as the window closes: Cancel keeps the window and the
// take, Discard closes, Save closes once the take is in its file.
struct CloseAnswer {
    const char* name;
    int button;
    bool closes;
};

void PrintTo(const CloseAnswer& answer, std::ostream* os) {
    *os << answer.name;
}

class UnsavedTakeOnClose : public MainWindowTest,
                           public testing::WithParamInterface<CloseAnswer> {};

TEST_P(UnsavedTakeOnClose, IsOfferedForSavingBeforeTheWindowCloses) {
    OpenWindow();
    window->Commands()->RunCommand(shell::IDM_RECORD);
    ASSERT_TRUE(state.liveNotes->Play(Message{0x90, 60, 100}, live::LiveSource::Mouse));
    ASSERT_TRUE(state.liveNotes->Play(Message{0x80, 60, 0}, live::LiveSource::Mouse));
    const std::string take = folder.filePath("take.mid").toStdString();
    bool offered = false;
    // Answers the offer from inside its own event loop, and the file dialog after Save.
    std::function<void()> answerWhenOpen = [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal); box != nullptr && box->isVisible()) {
            offered = panel::WindowIdOf(box) == shell::IDD_UNSAVED_RECORDING;
            for (QAbstractButton* button : box->buttons())
                if (panel::WindowIdOf(button) == GetParam().button) button->click();
            if (GetParam().button == shell::IDC_UNSAVED_SAVE) QTimer::singleShot(5, answerWhenOpen);
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(modal); dialog != nullptr && offered) {
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(name, nullptr);
            name->setText(QString::fromStdString(take));
            static_cast<QDialog*>(dialog)->accept();
            return;
        }
        QTimer::singleShot(5, answerWhenOpen);
    };
    QTimer::singleShot(0, answerWhenOpen);
    window->close();
    EXPECT_TRUE(offered);
    // Nothing plays: a close that goes on is over when close() returns.
    EXPECT_EQ(!window->isVisible(), GetParam().closes);
    EXPECT_EQ(state.recorder->Unsaved(), GetParam().button == shell::IDC_UNSAVED_CANCEL);
    EXPECT_EQ(std::filesystem::exists(take), GetParam().button == shell::IDC_UNSAVED_SAVE);
}

INSTANTIATE_TEST_SUITE_P(Answers, UnsavedTakeOnClose,
                         testing::Values(CloseAnswer{"Save", shell::IDC_UNSAVED_SAVE, true},
                                         CloseAnswer{"Discard", shell::IDC_UNSAVED_DISCARD, true},
                                         CloseAnswer{"Cancel", shell::IDC_UNSAVED_CANCEL, false}),
                         [](const testing::TestParamInfo<CloseAnswer>& answer) {
                             return std::string(answer.param.name);
                         });

// A song file dropped on the window is offered as a copy, then opened and played; a drag that
// carries no local file is turned away.
TEST_F(MainWindowTest, ADroppedSongIsOpenedAndPlayed) {
    OpenWindow();
    const QString path = folder.filePath("dropped.mid");
    {
        const smf::Bytes bytes = LongSong(50);
        std::ofstream file(path.toStdString(), std::ios::binary);
        file.write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
    }
    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, {});
    QApplication::sendEvent(window.get(), &refused);
    EXPECT_FALSE(refused.isAccepted());

    QMimeData song;
    song.setUrls({QUrl::fromLocalFile(path)});
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &song, Qt::LeftButton, {});
    QApplication::sendEvent(window.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &song, Qt::LeftButton, {});
    QApplication::sendEvent(window.get(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_TRUE(WaitUntil([&] {
        return std::find(handled.begin(), handled.end(), sequencer::UM_PLAYBACK_STARTED) !=
               handled.end();
    }));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quenbry - dropped.mid"));
    EXPECT_TRUE(WaitUntil([&] { return Played().size() > 10; }));
}

// Stop, Open, Play and close while the device holds a note of the song for good (a rest that
// never ends): none of them waits for the music, and what the song had queued is not played.
struct WaitingCommand {
    const char* name;
    int notes;  // 10: the whole song fits the queue, its merge has ended when the command comes
    bool songGoesOn;  // the command leaves the song playing
    std::function<void(MainWindowTest&, shell::MainWindow&)> command;
};

void PrintTo(const WaitingCommand& command, std::ostream* os) {
    *os << command.name;
}

class CommandDuringALongRest : public MainWindowTest,
                               public testing::WithParamInterface<WaitingCommand> {};

TEST_P(CommandDuringALongRest, ReturnsAndLeavesTheWindowAnswering) {
    OpenWindow();
    PlayWhileTimeStandsStill(LongSong(GetParam().notes));
    if (GetParam().notes <= 10) {
        // The merge of a song that fits the queue ends at once; last comes the mark that the
        // output thread takes once the song's last event has sounded.
        ASSERT_TRUE(WaitUntil([&] {
            mpu::EventQueue& queue = stack->output.queue;
            std::lock_guard<platform::MutexSemaphore> lock(queue.QueueMutex);
            const int32_t last = (queue.writeIndex + mpu::QueueCapacity - 1) % mpu::QueueCapacity;
            return queue.entryCount.load() > 0 && queue.entries[last].kind == mpu::ENTRY_SOUNDED;
        }));
        EXPECT_TRUE(sequencer::IsPlaying(*state.sequencer)) << "until its last notes have sounded";
    }
    EXPECT_TRUE(ReturnsWhileTimeStandsStill(*clock, [&] { GetParam().command(*this, *window); }));
    // The window answers: a posted message is handled from its event loop.
    const size_t before = handled.size();
    mailbox->Post(5000);  // a message the window knows nothing of
    EXPECT_TRUE(WaitUntil([&] { return handled.size() > before; }));
    if (!GetParam().songGoesOn) {
        // Time runs again and a run starts afresh: the next note the device plays is its first,
        // key 60, with none of the stopped song's (key 61 on) before it.
        clock->Open();
        sequencer::PlayCommand(*state.sequencer);
        ASSERT_TRUE(WaitUntil([&] { return SongNoteOns(Played()) >= 2; }));
        EXPECT_EQ(SongNoteKeys(Played()).at(1), 60)
            << "the stopped song's queued notes were played";
    }
}

const WaitingCommand WaitingCommands[] = {
    {"Stop", 200, false,
     [](MainWindowTest&, shell::MainWindow& w) {
         QTest::keyClick(&w, Qt::Key_S, Qt::ControlModifier);
     }},
    {"OpenAnotherSong", 200, false,
     [](MainWindowTest& test, shell::MainWindow& w) {
         const QString path = test.WriteSong("other.mid", LongSong(5));
         shell::OpenNamedSong(test.state, w, path);
     }},
    {"PlayWhileTheLastNotesSound", 10, true,
     [](MainWindowTest&, shell::MainWindow& w) {
         QTest::keyClick(&w, Qt::Key_P, Qt::ControlModifier);
     }},
    {"Close", 200, false, [](MainWindowTest&, shell::MainWindow& w) { w.close(); }},
};

INSTANTIATE_TEST_SUITE_P(Commands, CommandDuringALongRest, testing::ValuesIn(WaitingCommands),
                         [](const testing::TestParamInfo<WaitingCommand>& command) {
                             return std::string(command.param.name);
                         });

// The song position: Ctrl+Left / Ctrl+Right and the slider jump; stopped, a jump moves the point
// Continue starts from; playing, the song plays on from there. LongSong(200) is 200 notes 10
// ticks apart at 120 beats a minute: 10.4 s.
class SongPosition : public MainWindowTest {
  protected:
    void OpenSong(int notes) {
        state.songFile = song::SongFile::FromBytes(LongSong(notes));
        sequencer::SetSongFile(*state.sequencer, state.songFile.get());
        ASSERT_TRUE(WaitUntil([&] { return sequencer::LengthMicros(*state.sequencer) > 0; }));
    }
    int64_t Elapsed() { return sequencer::ElapsedMicros(*state.sequencer); }
    std::string Shown() {
        window->Position()->Refresh();
        return window->Position()->TextShown();
    }
    void Key(Qt::Key key) { QTest::keyClick(window.get(), key, Qt::ControlModifier); }
};

TEST_F(SongPosition, StoppedTheKeysAndTheSliderMoveTheContinuePoint) {
    OpenWindow();
    OpenSong(200);
    EXPECT_EQ(Shown(), "0:00 / 0:10");
    Key(Qt::Key_Right);
    EXPECT_EQ(Elapsed(), 5'000'000);
    EXPECT_EQ(Shown(), "0:05 / 0:10");
    EXPECT_EQ(sequencer::SongEnded(*state.sequencer), false) << "Continue goes on from there";
    Key(Qt::Key_Right);
    EXPECT_EQ(Elapsed(), 10'000'000);
    Key(Qt::Key_Right);
    EXPECT_EQ(Elapsed(), sequencer::LengthMicros(*state.sequencer)) << "no further than the end";
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    Key(Qt::Key_Left);
    EXPECT_EQ(Elapsed(), 0) << "no further back than the start";

    panel::JumpSlider& slider = *window->Position()->Slider();
    ASSERT_TRUE(slider.isVisible());
    ASSERT_TRUE(slider.isEnabled());
    QPoint middle(0, slider.height() / 2);
    while (middle.x() < slider.width() && slider.ValueAt(middle) < slider.maximum() / 2)
        middle.rx()++;
    QTest::mouseClick(&slider, Qt::LeftButton, {}, middle);
    const int64_t length = sequencer::LengthMicros(*state.sequencer);
    EXPECT_NEAR(static_cast<double>(Elapsed()), static_cast<double>(length) / 2.0,
                static_cast<double>(length) / 50.0);
    EXPECT_EQ(sequencer::IsPlaying(*state.sequencer), false) << "a jump does not start the song";

    // Continue starts at the point: about half of the song's notes play.
    const int before = SongNoteOns(Played());
    sequencer::ContinueCommand(*state.sequencer);
    ASSERT_TRUE(WaitUntil(
        [&] { return !handled.empty() && handled.back() == sequencer::UM_PLAYBACK_ENDED; }));
    const int played = SongNoteOns(Played()) - before;
    EXPECT_GT(played, 90);
    EXPECT_LT(played, 110);
}

TEST_F(SongPosition, PlayingAJumpPlaysOnFromThere) {
    OpenWindow();
    OpenSong(200);
    PlayWhileTimeStandsStill(LongSong(200));
    ASSERT_TRUE(WaitUntil([&] { return sequencer::LengthMicros(*state.sequencer) > 0; }));
    Key(Qt::Key_Right);
    EXPECT_EQ(sequencer::IsPlaying(*state.sequencer), true) << "the song plays on";
    clock->Open();
    ASSERT_TRUE(WaitUntil(
        [&] { return !handled.empty() && handled.back() == sequencer::UM_PLAYBACK_ENDED; }));
    // The first note, then what follows 5 s: the notes of the 5.2 s after it are not played.
    const int played = SongNoteOns(Played());
    EXPECT_GT(played, 95);
    EXPECT_LT(played, 110);
    EXPECT_EQ(Shown(), "0:10 / 0:10");
}

// Exit closes as the window's own close does: the song's worker has ended when it returns.
TEST_F(MainWindowTest, CtrlQClosesTheWindowAndEndsTheSong) {
    OpenWindow();
    state.songFile = song::SongFile::FromBytes(LongSong(2000));
    sequencer::SetSongFile(*state.sequencer, state.songFile.get());
    sequencer::PlayCommand(*state.sequencer);
    ASSERT_TRUE(WaitUntil([&] { return Played().size() > 4; }));
    QTest::keyClick(window.get(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return !window->isVisible(); }));
    EXPECT_EQ(sequencer::IsPlaying(*state.sequencer), false);
}

// Hears what the window plays live.
class LiveLog : public live::LiveListener {
  public:
    void Heard(std::span<const uint8_t> message, live::LiveSource source) override {
        std::lock_guard<std::mutex> lock(mutex);
        messages.emplace_back(message.begin(), message.end());
        sources.push_back(source);
    }
    std::mutex mutex;
    std::vector<Message> messages;
    std::vector<live::LiveSource> sources;
};

// The piano's keys with Ctrl are the window's accelerators still (S, R, C are piano keys, P is
// not) and play no note; without Ctrl the same key plays, on the computer keys' own road.
TEST_F(MainWindowTest, CtrlWithThePianosKeysRunsTheirAcceleratorsAndPlaysNothing) {
    OpenWindow();
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(WaitUntil([&] { return window->isActiveWindow() && Panel().hasFocus(); }));
    auto log = std::make_shared<LiveLog>();
    state.liveNotes->SetListener(log);
    PlayWhileTimeStandsStill(LongSong(200));
    const auto stopped = [&] {
        return !sequencer::IsPlaying(*state.sequencer) &&
               !sequencer::WorkerRunning(*state.sequencer);
    };
    for (const Qt::Key resume : {Qt::Key_R, Qt::Key_C}) {
        QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil(stopped)) << "Ctrl+S stops";
        QTest::keyClick(window.get(), resume, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([&] { return sequencer::IsPlaying(*state.sequencer); }))
            << "Ctrl+" << (resume == Qt::Key_R ? "R" : "C") << " continues";
    }
    QTest::keyClick(window.get(), Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil(stopped));
    {
        std::lock_guard<std::mutex> lock(log->mutex);
        EXPECT_TRUE(log->messages.empty()) << log->messages.size() << " live messages";
    }
    QTest::keyClick(window.get(), Qt::Key_S);
    state.liveNotes->SetListener(nullptr);
    EXPECT_EQ(log->messages, (std::vector<Message>{{0x90, 49, 127}, {0x90, 49, 0}}));
    EXPECT_EQ(log->sources.front(), live::LiveSource::ComputerKeys);
}

// Every modal window the program opens over the keys: the held key and the hold of button 2
// end as it opens, and the releases that come after it send nothing.
struct ModalWindow {
    const char* name;
    std::function<void(shell::MainWindow&)> open;
};

void PrintTo(const ModalWindow& modal, std::ostream* os) {
    *os << modal.name;
}

class HeldAcrossAModalWindow : public MainWindowTest,
                               public testing::WithParamInterface<ModalWindow> {};

const ModalWindow ModalWindows[] = {
    {"Velocity", [](shell::MainWindow& w) { QTest::keyClick(&w, Qt::Key_V, Qt::ControlModifier); }},
    {"Filters", [](shell::MainWindow& w) { QTest::keyClick(&w, Qt::Key_F, Qt::ControlModifier); }},
    {"OpenFileDialog",
     [](shell::MainWindow& w) { QTest::keyClick(&w, Qt::Key_O, Qt::ControlModifier); }},
    {"WorkersMessageBox",
     [](shell::MainWindow& w) { w.HandleUserMessage(sequencer::UM_TRACK_COUNT_INVALID); }},
};

TEST_P(HeldAcrossAModalWindow, EndsTheKeyAndTheHoldAsItOpens) {
    OpenWindow();
    const int lowY = 1 + Panel().height() / 10;
    QTest::mousePress(&Panel(), Qt::RightButton, {}, Panel().ToQt(5, 5));
    QTest::mousePress(&Panel(), Qt::LeftButton, {}, Panel().ToQt(1, lowY));  // note 24
    ASSERT_TRUE(WaitUntil([&] { return Played().size() == 1; }));

    std::vector<Message> playedWhileOpen;
    int sustainWhileOpen = -1;
    bool sawTheWindow = false;
    // Looks for the modal window from inside its own event loop, then closes it.
    std::function<void()> closeWhenOpen = [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            QTimer::singleShot(5, closeWhenOpen);
            return;
        }
        sawTheWindow = true;
        WaitUntil([&] { return Played().size() >= 2; });
        playedWhileOpen = Played();
        sustainWhileOpen = Panel().SustainLed()->State();
        dialog->reject();
    };
    QTimer::singleShot(0, closeWhenOpen);
    GetParam().open(*window);

    ASSERT_TRUE(sawTheWindow);
    EXPECT_EQ(playedWhileOpen, (std::vector<Message>{{0x90, 24, 127}, {0x90, 24, 0}}));
    EXPECT_EQ(sustainWhileOpen, 0);
    QTest::mouseRelease(&Panel(), Qt::LeftButton, {}, Panel().ToQt(1, lowY));
    QTest::mouseRelease(&Panel(), Qt::RightButton, {}, Panel().ToQt(1, lowY));
    // Another key, played after them, goes out on the keyboard's lane behind anything they sent.
    const QPoint low = Panel().ToQt(1, lowY);
    QTest::mouseClick(&Panel(), Qt::LeftButton, {}, {Panel().KeyRect(2).center().x(), low.y()});
    ASSERT_TRUE(WaitUntil([&] { return Played().size() >= 4; }));
    EXPECT_EQ(Played()[2], (Message{0x90, 26, 127}))
        << "the releases after the window send nothing more";
}

INSTANTIATE_TEST_SUITE_P(Windows, HeldAcrossAModalWindow, testing::ValuesIn(ModalWindows),
                         [](const testing::TestParamInfo<ModalWindow>& modal) {
                             return std::string(modal.param.name);
                         });

}  // namespace

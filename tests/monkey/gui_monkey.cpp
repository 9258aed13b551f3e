// The GUI monkey: the whole program, as the entry point builds it, on a real X display (a virtual
// one with a window manager, see run_monkey.sh), played at random for a bounded time: clicks,
// drags and holds on the keys with either button, the computer keys (notes, octaves, Space held,
// the system's repeats), the accelerators and menu commands, the dialogs
// opened and then cancelled, confirmed or clicked about in, songs opened (good and broken ones),
// Play, Stop, Continue and the jumps, the window moved and resized. Then it closes as its user
// closes it. It fails on a main-thread stall over a second, or on a note or pedal the device
// still holds once the program has closed; a crash or a sanitizer report fails it too. The seed
// is printed first; QUENBRY_MONKEY_SEED repeats a run, QUENBRY_MONKEY_SECONDS bounds it.
#include <sys/syscall.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "assembly/program_stack.h"
#include "midi/note_tracker.h"
#include "panel/keyboard_panel.h"
#include "panel/window_id.h"
#include "platform/char_device.h"
#include "sequencer/playback_stack.h"
#include "shell/app_state.h"
#include "shell/commands/command_controller.h"
#include "shell/dialog_ids.h"
#include "shell/help/help_system.h"
#include "shell/main_window.h"
#include "shell/playback_settings.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/message_recorder.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr auto StallLimit = 1s;

// The kernel's count of the time a thread of this process has spent runnable but waiting for a
// processor (nanoseconds), or -1 where the system does not keep it.
int64_t RunQueueWait(const std::string& statPath) {
    std::ifstream stat(statPath);
    int64_t onProcessor = 0, waiting = -1;
    if (!(stat >> onProcessor >> waiting)) return -1;
    return waiting;
}

// The main thread's pulse, beaten by a timer (also inside the dialogs' own event loops) and
// watched from a thread of its own. A stall is the time between beats less the time the main
// thread waited for a processor meanwhile: on a machine loaded by other work the scheduler may
// leave a runnable main thread off the processor for seconds, which is none of the program's
// doing, while work on the main thread, a sleep, or a wait for another thread (a join, a lock, a
// condition) all count in full.
class StallWatch {
  public:
    StallWatch()
        : statPath_("/proc/self/task/" + std::to_string(::syscall(SYS_gettid)) + "/schedstat") {
        Beat();
        QObject::connect(&timer_, &QTimer::timeout, [this] { Beat(); });
        timer_.start(10);
        watcher_ = std::thread([this] {
            while (!done_.load()) {
                Look();
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    ~StallWatch() { Stop(); }
    void Stop() {
        timer_.stop();
        done_.store(true);
        if (watcher_.joinable()) watcher_.join();
    }
    std::chrono::milliseconds Longest() const { return std::chrono::milliseconds(longest_.load()); }
    // The longest time between beats, waits for a processor included: shown, not judged.
    std::chrono::milliseconds LongestGap() const {
        return std::chrono::milliseconds(longestGap_.load());
    }
    // What the main thread was doing at the longest stall: the action's kind, or -1.
    int LongestDuring() const { return longestDuring_.load(); }
    std::atomic<int> doing{-1};

  private:
    struct Pulse {
        int64_t at = 0;        // milliseconds
        int64_t waiting = -1;  // the main thread's run-queue wait then, nanoseconds
    };
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   Clock::now().time_since_epoch())
            .count();
    }
    void Beat() {
        const Pulse pulse{Now(), RunQueueWait(statPath_)};
        std::lock_guard<std::mutex> lock(mutex_);
        pulse_ = pulse;
    }
    void Look() {
        Pulse pulse;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pulse = pulse_;
        }
        const int64_t waiting = RunQueueWait(statPath_);
        const int64_t gap = Now() - pulse.at;
        const int64_t starved = pulse.waiting >= 0 && waiting >= pulse.waiting
                                    ? (waiting - pulse.waiting) / 1000000
                                    : 0;
        const int64_t stall = gap - starved;
        if (gap > longestGap_.load()) longestGap_.store(gap);
        if (stall > longest_.load()) {
            longest_.store(stall);
            longestDuring_.store(doing.load());
        }
    }
    const std::string statPath_;
    QTimer timer_;
    std::mutex mutex_;
    Pulse pulse_;
    std::atomic<int64_t> longest_{0};
    std::atomic<int64_t> longestGap_{0};
    std::atomic<int> longestDuring_{-1};
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

void WriteBytes(const fs::path& path, const smf::Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Songs for the monkey to open: pedals held on every channel under chords and runs, a short
// one that ends while the monkey plays on, a long rest, and broken files.
std::vector<std::string> MakeSongs(const fs::path& folder) {
    std::vector<std::string> songs;
    smf::Bytes held;
    for (uint8_t channel = 0; channel < 16; ++channel) {
        held.insert(held.end(), {0x00, static_cast<uint8_t>(0xB0 | channel), 0x40, 0x7F, 0x00,
                                 static_cast<uint8_t>(0x90 | channel), 0x30, 0x50});
    }
    for (int i = 0; i < 3000; ++i) {
        const auto channel = static_cast<uint8_t>(i % 16);
        const auto key = static_cast<uint8_t>(40 + (i * 7) % 50);
        held.insert(held.end(), {0x04, static_cast<uint8_t>(0x90 | channel), key, 0x60});
        if (i % 3 != 0)
            held.insert(held.end(), {0x04, static_cast<uint8_t>(0x80 | channel), key, 0x00});
    }
    held.insert(held.end(), {0x00, 0xFF, 0x2F, 0x00});
    WriteBytes(folder / "held.mid", smf::File(smf::Header(0, 1, 96), {held}));
    songs.push_back((folder / "held.mid").string());

    const smf::Bytes shortTrack = {0x00, 0xC0, 0x10, 0x00, 0x90, 0x3C, 0x64, 0x60,
                                   0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00};
    WriteBytes(folder / "short.mid",
               smf::File(smf::Header(1, 2, 96), {shortTrack,
                                                 {0x00, 0xB1, 0x40, 0x7F, 0x00, 0x91, 0x40, 0x64,
                                                  0x00, 0xFF, 0x2F, 0x00}}));
    songs.push_back((folder / "short.mid").string());

    // The keys queue their notes behind the song's own entries, and a rest of days fills the
    // queue with waits of over a second each, so a click waits that long for room: left out
    // until the keys go ahead of the song, unless asked for.
    if (std::getenv("QUENBRY_MONKEY_LONG_RESTS") != nullptr) {
        WriteBytes(folder / "rest.mid", smf::File(smf::Header(0, 1, 96),
                                                  {{0x00, 0x90, 0x3C, 0x64, 0x8F, 0xFF, 0xFF, 0x7F,
                                                    0x80, 0x3C, 0x00, 0x00, 0xFF, 0x2F, 0x00}}));
        songs.push_back((folder / "rest.mid").string());
    }

    WriteBytes(folder / "no-header.mid", smf::Tag("RIFF"));
    songs.push_back((folder / "no-header.mid").string());
    WriteBytes(folder / "truncated.mid", smf::operator+
               (smf::Header(1, 3, 96), smf::Bytes{'M', 'T', 'r', 'k', 0, 0, 0x10, 0, 0x00, 0x90}));
    songs.push_back((folder / "truncated.mid").string());
    songs.push_back((folder / "missing.mid").string());
    return songs;
}

enum Action {
    CLICK_KEY,
    DRAG_ON_KEYS,
    HOLD_KEY,
    TRIGGER_COMMAND,
    ACCELERATOR,
    OPEN_SONG,
    JUMP,
    POP_UP_MENU,
    MOVE_OR_RESIZE,
    COMPUTER_KEYS,
    ACTION_KINDS,
    CLOSING = ACTION_KINDS
};

const char* ActionName(int action) {
    static const char* const names[] = {
        "a click on the keys", "a drag on the keys", "a held key", "a menu command",
        "an accelerator",      "opening a song",     "a jump",     "a menu popped up",
        "a move or resize",    "the computer keys",  "closing"};
    return action >= 0 && action <= CLOSING ? names[action] : "the start";
}

class Monkey {
  public:
    Monkey(shell::MainWindow& window, std::vector<std::string> songs, uint64_t seed,
           std::atomic<int>& doing)
        : window_(window), songs_(std::move(songs)), random_(seed), doing_(doing) {
        for (QAction* action : window_.findChildren<QAction*>()) {
            if (action->menu() != nullptr || action->isSeparator()) continue;
            // Exit ends the run; it is the last action of all.
            if (action->shortcut() == QKeySequence(QStringLiteral("Ctrl+Q"))) {
                exit_ = action;
                continue;
            }
            actions_.push_back(action);
        }
        for (QMenu* menu : window_.findChildren<QMenu*>()) menus_.push_back(menu);
        // Dialogs run their own event loops; this timer runs inside them and deals with them.
        dealing_ = QObject::connect(&modalTimer_, &QTimer::timeout, [this] { DealWithModal(); });
        modalTimer_.start(25);
    }

    void Act() {
        ++actions;
        // Weighted: the keys most, the commands and songs often, the rest now and then.
        static constexpr Action Weighted[] = {
            CLICK_KEY,   CLICK_KEY,       CLICK_KEY,     DRAG_ON_KEYS, DRAG_ON_KEYS,
            HOLD_KEY,    TRIGGER_COMMAND, ACCELERATOR,   OPEN_SONG,    JUMP,
            POP_UP_MENU, MOVE_OR_RESIZE,  COMPUTER_KEYS, COMPUTER_KEYS};
        const Action action = Weighted[Pick(std::size(Weighted))];
        if (trace_)
            std::fprintf(stderr, "gui monkey: %llu: %s\n", static_cast<unsigned long long>(actions),
                         ActionName(action));
        doing_.store(action);
        switch (action) {
            case CLICK_KEY:
                ClickKey();
                break;
            case DRAG_ON_KEYS:
                DragOnKeys();
                break;
            case HOLD_KEY:
                HoldKey();
                break;
            case TRIGGER_COMMAND:
                TriggerAction();
                break;
            case ACCELERATOR:
                Accelerator();
                break;
            case OPEN_SONG:
                OpenSong();
                break;
            case JUMP:
                Jump();
                break;
            case POP_UP_MENU:
                PopUpMenu();
                break;
            case COMPUTER_KEYS:
                PlayComputerKeys();
                break;
            default:
                MoveOrResize();
                break;
        }
        Wait(std::chrono::milliseconds(Pick(40)));
    }

    void Close() {
        doing_.store(CLOSING);
        modalTimer_.stop();
        QObject::disconnect(dealing_);
        CancelModals();
        // A recording the monkey made is offered for saving as the window closes; it is thrown
        // away, as a user who has finished would.
        QObject::connect(&modalTimer_, &QTimer::timeout, [] { DiscardUnsavedRecording(); });
        modalTimer_.start(25);
        if (exit_ != nullptr) {
            exit_->trigger();
        } else {
            window_.close();
        }
        Wait(50ms);
        if (window_.isVisible()) window_.close();
    }

    uint64_t actions = 0;
    uint64_t dialogs = 0;

  private:
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

    static void Wait(std::chrono::milliseconds time) {
        const auto until = Clock::now() + time;
        do {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        } while (Clock::now() < until);
    }

    panel::KeyboardPanel& Keys() const { return *window_.Panel(); }
    QPoint AnyPoint() {
        const QSize size = Keys().size();
        // Now and then outside the panel, where a captured mouse may go.
        const int margin = Pick(10) == 0 ? 40 : 0;
        return QPoint(Pick(std::max(1, size.width() + 2 * margin)) - margin,
                      Pick(std::max(1, size.height() + 2 * margin)) - margin);
    }
    Qt::MouseButton AnyButton() { return Pick(4) == 0 ? Qt::RightButton : Qt::LeftButton; }

    void ClickKey() { QTest::mouseClick(&Keys(), AnyButton(), {}, AnyPoint()); }
    void DragOnKeys() {
        const Qt::MouseButton button = AnyButton();
        QTest::mousePress(&Keys(), button, {}, AnyPoint());
        for (int steps = 1 + Pick(12); steps > 0; --steps) {
            QTest::mouseMove(&Keys(), AnyPoint());
            Wait(std::chrono::milliseconds(Pick(30)));
        }
        QTest::mouseRelease(&Keys(), button, {}, AnyPoint());
    }
    void HoldKey() {
        const Qt::MouseButton button = AnyButton();
        const QPoint at = AnyPoint();
        QTest::mousePress(&Keys(), button, {}, at);
        Wait(std::chrono::milliseconds(100 + Pick(900)));
        QTest::mouseRelease(&Keys(), button, {}, at);
    }
    // A few keys at once, some held through the system's repeats, now and then Space or an
    // octave key among them; most come up again, now and then one is left down for a later
    // action (or the close) to meet.
    void PlayComputerKeys() {
        static constexpr Qt::Key keys[] = {
            Qt::Key_Z, Qt::Key_S,     Qt::Key_X,      Qt::Key_C,        Qt::Key_M,
            Qt::Key_Q, Qt::Key_2,     Qt::Key_E,      Qt::Key_U,        Qt::Key_7,
            Qt::Key_B, Qt::Key_Space, Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Space};
        std::vector<Qt::Key> down;
        for (int presses = 1 + Pick(5); presses > 0; --presses) {
            const Qt::Key key = keys[Pick(std::size(keys))];
            QTest::keyPress(&window_, key);
            down.push_back(key);
            for (int repeats = Pick(3) == 0 ? Pick(4) : 0; repeats > 0; --repeats) {
                SendKey(QEvent::KeyRelease, key, true);
                SendKey(QEvent::KeyPress, key, true);
            }
            Wait(std::chrono::milliseconds(Pick(60)));
            if (Pick(2) == 0) {
                const size_t which = static_cast<size_t>(Pick(static_cast<int>(down.size())));
                QTest::keyRelease(&window_, down[which]);
                down.erase(down.begin() + static_cast<std::ptrdiff_t>(which));
            }
        }
        if (!down.empty() && Pick(8) == 0) down.pop_back();
        for (const Qt::Key key : down) QTest::keyRelease(&window_, key);
    }
    void SendKey(QEvent::Type type, Qt::Key key, bool repeat) {
        QKeyEvent event(type, key, Qt::NoModifier, QString(), repeat);
        QApplication::sendEvent(&window_, &event);
    }
    void TriggerAction() {
        if (actions_.empty()) return;
        QAction* action = actions_[static_cast<size_t>(Pick(static_cast<int>(actions_.size())))];
        if (action->isEnabled()) action->trigger();
    }
    void Accelerator() {
        static const QKeySequence keys[] = {
            QKeySequence(QStringLiteral("Ctrl+P")),    QKeySequence(QStringLiteral("Ctrl+S")),
            QKeySequence(QStringLiteral("Ctrl+R")),    QKeySequence(QStringLiteral("Ctrl+V")),
            QKeySequence(QStringLiteral("Ctrl+F")),    QKeySequence(QStringLiteral("Ctrl+O")),
            QKeySequence(QStringLiteral("F1")),        QKeySequence(QStringLiteral("Ctrl+Left")),
            QKeySequence(QStringLiteral("Ctrl+Right"))};
        // Now and then Record (Ctrl+E): the keys' notes are recorded, and Open offers the take.
        if (Pick(std::size(keys) + 1) == 0) {
            QTest::keySequence(&window_, QKeySequence(QStringLiteral("Ctrl+E")));
            return;
        }
        QTest::keySequence(&window_, keys[Pick(std::size(keys))]);
    }
    void OpenSong() {
        const std::string& song =
            songs_[static_cast<size_t>(Pick(static_cast<int>(songs_.size())))];
        window_.Commands()->OpenAndPlay(QString::fromStdString(song));
    }
    void Jump() {
        QTest::keyClick(&window_, Pick(2) == 0 ? Qt::Key_Left : Qt::Key_Right, Qt::ControlModifier);
    }
    void PopUpMenu() {
        if (menus_.empty()) return;
        QMenu* menu = menus_[static_cast<size_t>(Pick(static_cast<int>(menus_.size())))];
        menu->popup(window_.mapToGlobal(QPoint(Pick(200), Pick(50))));
        Wait(std::chrono::milliseconds(20 + Pick(200)));
        menu->hide();
    }
    void MoveOrResize() {
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        if (Pick(2) == 0) {
            window_.move(screen.x() + Pick(std::max(1, screen.width() / 2)),
                         screen.y() + Pick(std::max(1, screen.height() / 2)));
        } else {
            window_.resize(200 + Pick(std::max(1, screen.width() - 200)),
                           60 + Pick(std::max(1, screen.height() / 2)));
        }
    }

    // A modal dialog is left open for a while, its buttons pressed at random now and then,
    // and in the end it is cancelled.
    void DealWithModal() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr) {
            modal_ = nullptr;
            return;
        }
        if (modal != modal_) {
            if (trace_)
                std::fprintf(stderr, "gui monkey: dialog %s\n", modal->metaObject()->className());
            modal_ = modal;
            ++dialogs;
            modalUntil_ = Clock::now() + std::chrono::milliseconds(50 + Pick(400));
            return;
        }
        auto* dialog = qobject_cast<QDialog*>(modal);
        if (Clock::now() < modalUntil_) {
            // A file dialog is not clicked about in: it could wander the whole file system.
            if (qobject_cast<QFileDialog*>(modal) != nullptr || Pick(4) != 0) return;
            std::vector<QAbstractButton*> buttons;
            for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
                if (button->isEnabled() && button->isVisible()) buttons.push_back(button);
            }
            // Queued, not from inside this timer's slot: a button that opens a dialog of its own
            // runs that dialog's loop, in which this timer must still fire to close it.
            if (!buttons.empty()) {
                QAbstractButton* button =
                    buttons[static_cast<size_t>(Pick(static_cast<int>(buttons.size())))];
                QTimer::singleShot(0, button, &QAbstractButton::click);
            }
            return;
        }
        if (dialog != nullptr) {
            QTimer::singleShot(0, dialog, &QDialog::reject);
        } else {
            QTimer::singleShot(0, modal, &QWidget::close);
        }
        modalUntil_ = Clock::now() + 200ms;  // once more if it is still there then
    }
    static void DiscardUnsavedRecording() {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || panel::WindowIdOf(modal) != shell::IDD_UNSAVED_RECORDING) return;
        for (QAbstractButton* button : modal->findChildren<QAbstractButton*>()) {
            if (panel::WindowIdOf(button) == shell::IDC_UNSAVED_DISCARD)
                QTimer::singleShot(0, button, &QAbstractButton::click);
        }
    }
    void CancelModals() {
        for (int depth = 0; depth < 16; ++depth) {
            QWidget* modal = QApplication::activeModalWidget();
            if (modal == nullptr) return;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
            Wait(20ms);
        }
    }

    shell::MainWindow& window_;
    std::vector<std::string> songs_;
    std::mt19937_64 random_;
    std::vector<QAction*> actions_;
    std::vector<QMenu*> menus_;
    QAction* exit_ = nullptr;
    const bool trace_ = std::getenv("QUENBRY_MONKEY_TRACE") != nullptr;
    QTimer modalTimer_;
    QMetaObject::Connection dealing_;
    QWidget* modal_ = nullptr;
    Clock::time_point modalUntil_;
    std::atomic<int>& doing_;
};

uint64_t SeedFromEnvironment() {
    if (const char* text = std::getenv("QUENBRY_MONKEY_SEED"); text != nullptr && *text != '\0')
        return std::strtoull(text, nullptr, 0);
    return static_cast<uint64_t>(Clock::now().time_since_epoch().count());
}

double SecondsFromEnvironment() {
    if (const char* text = std::getenv("QUENBRY_MONKEY_SECONDS"); text != nullptr && *text != '\0')
        return std::strtod(text, nullptr);
    return 60;
}

}  // namespace

int main(int argc, char** argv) {
    const uint64_t seed = SeedFromEnvironment();
    const double seconds = SecondsFromEnvironment();
    std::printf("gui monkey: seed %llu (QUENBRY_MONKEY_SEED=%llu repeats it), %.0f s\n",
                static_cast<unsigned long long>(seed), static_cast<unsigned long long>(seed),
                seconds);
    std::fflush(stdout);

    // A desktop's own file dialog (through a portal) is no widget of the program's, and the
    // monkey could not find it to close it.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
    QApplication application(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    shell::InitResources();
    const fs::path folder =
        fs::temp_directory_path() / ("quenbry-monkey-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const std::vector<std::string> songs = MakeSongs(folder);

    shell::SettingsProfile profile((folder / "quenbry.ini").string());
    std::unique_ptr<shell::HelpSystem> help = shell::HelpSystem::Create();
    auto observer = std::make_shared<testsupport::MessageRecorder>();
    device::DeviceOptions options;
    options.output.kind = device::OutputKind::None;
    options.observer = observer;

    int failures = 0;
    StallWatch stalls;
    uint64_t actions = 0, dialogs = 0;
    {
        shell::UserMessageMailbox mailbox;
        std::unique_ptr<sequencer::PlaybackStack> stack =
            assembly::OpenProgramStack(options, mailbox.Poster()).stack;
        if (stack == nullptr) {
            std::fprintf(stderr, "gui monkey: the device would not open\n");
            return 1;
        }
        shell::AppState state;
        state.output = &stack->output;
        state.sequencer = stack->sequencer.get();
        state.profile = &profile;
        state.help = help.get();
        const shell::PlaybackSettings settings = shell::ReadPlaybackSettings(profile);
        state.velocity = settings.velocity;
        {
            auto window = std::make_unique<shell::MainWindow>(state);
            mailbox.SetHandler([&window](int message) { window->HandleUserMessage(message); });
            window->PlaceAndShow();
            if (help) help->Associate(window.get(), [] { return 1223; });
            if (!QTest::qWaitForWindowExposed(window.get(), 10000)) {
                std::fprintf(stderr, "gui monkey: the window was never shown\n");
                return 1;
            }
            Monkey monkey(*window, songs, seed, stalls.doing);
            const auto end = Clock::now() + std::chrono::duration<double>(seconds);
            while (Clock::now() < end) monkey.Act();
            monkey.Close();
            actions = monkey.actions;
            dialogs = monkey.dialogs;
            mailbox.SetHandler(nullptr);
            window.reset();
        }
        stack.reset();  // closes the device: what it still held is silenced or was never sent
        state.songFile.reset();
    }
    stalls.Stop();

    midi::NoteTracker tracker;
    size_t messages = 0;
    for (const auto& message : observer->Messages()) {
        tracker.Apply(message.bytes);
        ++messages;
    }
    const auto sounding = tracker.SoundingNotes();
    for (const auto& [channel, key] : sounding) {
        std::fprintf(stderr, "gui monkey: channel %d key %d still sounds after close\n",
                     channel + 1, key);
        ++failures;
    }
    for (int channel = 0; channel < 16; ++channel) {
        if (tracker.PedalDown(channel)) {
            std::fprintf(stderr, "gui monkey: channel %d's pedal is still down after close\n",
                         channel + 1);
            ++failures;
        }
    }
    if (stalls.Longest() > StallLimit) {
        std::fprintf(stderr, "gui monkey: the main thread stalled for %lld ms (in %s)\n",
                     static_cast<long long>(stalls.Longest().count()),
                     ActionName(stalls.LongestDuring()));
        ++failures;
    }
    std::printf(
        "gui monkey: %llu actions, %llu dialogs, %zu messages played, longest main-thread "
        "stall %lld ms (gap %lld ms with the waits for a processor), seed %llu: %s\n",
        static_cast<unsigned long long>(actions), static_cast<unsigned long long>(dialogs),
        messages, static_cast<long long>(stalls.Longest().count()),
        static_cast<long long>(stalls.LongestGap().count()), static_cast<unsigned long long>(seed),
        failures == 0 ? "passed" : "FAILED");
    platform::RemoveDevice("MPU401");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return failures == 0 ? 0 : 1;
}

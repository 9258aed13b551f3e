/*
 * Builds a main window with its menu, commands and help over a playback stack whose output makes
 * no sound, and gives tests the means to act on it. A sequencer's message is queued by Post on the
 * sender's thread, taken out by Deliver on the relay's timer, and passed to Handle, which records
 * it, notes an LED state and calls the controller. All of that needs a running event loop, so the
 * waiting methods run one. Objects that hold pointers to others are made after them and released
 * before them.
 */
#include "tests/commands/command_fixture.h"

#include <QAction>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTest>
#include <fstream>

#include "assembly/program_stack.h"
#include "panel/window_id.h"
#include "platform/char_device.h"
#include "sequencer/playback_control.h"
#include "sequencer/user_messages.h"
#include "shell/command_ids.h"
#include "tests/commands/paced_clock.h"

namespace commandstest {

using smf::operator+;

// With 3 notes and delta 10 the short notes start at ticks 10, 30 and 50, each 10 ticks long, and
// the held note ends at tick 60: 2 * notes * delta in all.
smf::Bytes HeldNoteSong(int notes, int delta) {
    smf::Bytes events = {0x00, 0x90, 36, 100};  // held to the end
    for (int i = 0; i < notes; ++i) {
        // Keys run from 60 to 71 and start over, so no short note ever ends the held key 36.
        const uint8_t key = static_cast<uint8_t>(60 + i % 12);
        events = events + smf::VarLen(static_cast<uint32_t>(delta)) + smf::Bytes{0x90, key, 80};
        events = events + smf::VarLen(static_cast<uint32_t>(delta)) + smf::Bytes{0x80, key, 0};
    }
    events = events + smf::Bytes{0x00, 0x80, 36, 0, 0x00, 0xFF, 0x2F, 0x00};
    return smf::File(smf::Header(0, 1, 96), {events});
}

// Each note lasts 0x10 = 16 ticks and the next starts on the tick the last one ends, which makes
// 48 ticks, half a quarter note at 96 ticks per quarter.
smf::Bytes ShortSong() {
    return smf::File(
        smf::Header(0, 1, 96),
        {{0x00, 0x90, 60,   90,   0x10, 0x80, 60,   0,    0x00, 0x90, 64,   90,   0x10, 0x80,
          64,   0,    0x00, 0x90, 67,   90,   0x10, 0x80, 67,   0,    0x00, 0xFF, 0x2F, 0x00}});
}

void ChooseFile(QFileDialog& dialog, const std::string& path) {
    auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(name, nullptr) << "the file dialog has no name field";
    name->setText(QString::fromStdString(path));
    // QFileDialog makes accept protected while QDialog has it public; through the base reference
    // the virtual call still runs the file dialog's own version.
    static_cast<QDialog&>(dialog).accept();
    EXPECT_FALSE(dialog.isVisible()) << "the file dialog did not take " << path;
}

MessageRelay::MessageRelay(std::function<void(int)> handle) : handle_(std::move(handle)) {
    QObject::connect(&timer_, &QTimer::timeout, [this] { Deliver(); });
    // The timer fires on the thread that made the relay, and only while that thread runs its event
    // loop; this is what moves messages off the workers' threads.
    timer_.start(1);
}

void MessageRelay::Post(int message) {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(message);
}

// Takes one message at a time until the queue is empty, so what is posted while a handler runs is
// delivered in the same pass.
void MessageRelay::Deliver() {
    for (;;) {
        int message = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (posted_.empty()) return;
            message = posted_.front();
            posted_.pop_front();
        }
        // Outside the lock: a handler may open a message box and wait in it.
        handle_(message);
    }
}

void CommandTest::SetUp() {
    ASSERT_TRUE(folder_.isValid());
    profile_ =
        std::make_unique<shell::SettingsProfile>(folder_.filePath("quenbry.ini").toStdString());
    profileWriter_ = std::make_unique<shell::ProfileWriter>(*profile_);

    device::DeviceOptions options;
    options.output.kind = device::OutputKind::None;
    options.clock = std::make_shared<PacedClock>();
    observer_ = std::make_shared<testsupport::MessageRecorder>();
    options.observer = observer_;
    // The callback looks up relay_ when it is called, which lets it be given before the relay
    // exists; nothing may play until the relay is made below.
    stack_ =
        assembly::OpenProgramStack(options, [this](int message) { relay_->Post(message); }).stack;
    ASSERT_NE(stack_, nullptr);
    sequencer_ = stack_->sequencer.get();

    frame_ = std::make_unique<QMainWindow>();
    panel::SetWindowId(frame_.get(), shell::ID_MAIN_FRAME);
    frame_->setWindowTitle("Quenbry");
    frame_->resize(600, 200);
    relay_ = std::make_unique<MessageRelay>([this](int message) { Handle(message); });

    help_ = shell::HelpSystem::CreateFromLibrary(QUENBRY_HELP_SOURCE);
    ASSERT_NE(help_, nullptr);
    state_.output = &stack_->output;
    state_.sequencer = sequencer_;
    state_.profile = profile_.get();
    state_.help = help_.get();
    state_.mainFrame = frame_.get();
    // LED states set by commands and those that come from messages in Handle go into one record,
    // so a test sees them in the order they happened.
    state_.setPlaybackLed = [this](panel::LedState led) { leds_.push_back(static_cast<int>(led)); };
    controller_ = std::make_unique<shell::CommandController>(*frame_, state_);
    controller_->InstallMenu();
    help_->Associate(frame_.get(), [] { return 1223; });
    frame_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame_.get()));
}

// GoogleTest calls this even when SetUp stopped at a failed assertion, so stack_ may still be null
// here.
void CommandTest::TearDown() {
    // The sequencer goes first; its worker's messages go through the relay.
    if (stack_ != nullptr) stack_->sequencer.reset();
    sequencer_ = nullptr;
    controller_.reset();
    relay_.reset();
    frame_.reset();
    help_.reset();
    stack_.reset();
    platform::RemoveDevice("MPU401");
    // The writer was made over *profile_, so it goes while the profile still exists.
    profileWriter_.reset();
    EXPECT_TRUE(modal_.AllHandled());
}

namespace {

// No worker sends it.
constexpr int kFlushMarker = -1;

}  // namespace

// The marker is counted and kept out of handled_, so tests never see it among the workers'
// messages.
void CommandTest::Handle(int message) {
    if (message == kFlushMarker) {
        ++flushesHandled_;
        return;
    }
    handled_.push_back(message);
    if (const std::optional<panel::LedState> led = panel::PlaybackLedFor(message))
        leds_.push_back(static_cast<int>(*led));
    // The relay exists before the controller in SetUp and after it in TearDown, hence the check.
    if (controller_ != nullptr) controller_->HandleUserMessage(message);
}

std::string CommandTest::WriteFile(const std::string& name, const smf::Bytes& bytes) {
    const std::string path = folder_.filePath(QString::fromStdString(name)).toStdString();
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
}

void CommandTest::OpenThroughDialog(const std::string& path, bool refused) {
    // The answers are queued first because Choose does not come back until the dialog it opens has
    // closed.
    modal_.OnNext<QFileDialog>([path](QFileDialog* dialog) { ChooseFile(*dialog, path); });
    if (refused) modal_.CloseNextBox();
    Choose(shell::IDM_OPEN);
}

void CommandTest::Choose(int id) {
    // An unknown id makes Action return null, which no menu holds, so the assertion stops before
    // anything is triggered.
    QMenu* menu = nullptr;
    for (QMenu* candidate : frame_->menuBar()->findChildren<QMenu*>()) {
        if (candidate->actions().contains(Action(id))) menu = candidate;
    }
    ASSERT_NE(menu, nullptr) << id;
    menu->popup(frame_->mapToGlobal(QPoint(0, 0)));
    menu->close();
    // The menu is closed before the command runs, as after a click.
    Action(id)->trigger();
}

QAction* CommandTest::Action(int id) const {
    for (QAction* action : frame_->menuBar()->findChildren<QAction*>()) {
        if (panel::WindowIdOf(action) == id) return action;
    }
    // The first search finds only actions owned below the menu bar; this one also finds those that
    // a menu shows but another object owns.
    for (QMenu* menu : frame_->menuBar()->findChildren<QMenu*>()) {
        for (QAction* action : menu->actions()) {
            if (panel::WindowIdOf(action) == id) return action;
        }
    }
    return nullptr;
}

QMenu* CommandTest::Menu(int id) const {
    for (QMenu* menu : frame_->menuBar()->findChildren<QMenu*>()) {
        if (panel::WindowIdOf(menu) == id) return menu;
    }
    return nullptr;
}

shell::PlaybackItems CommandTest::FileMenuItems() {
    QMenu* file = Menu(shell::IDM_FILE);
    // popup returns at once, unlike exec, so the items are read while the menu is open.
    file->popup(frame_->mapToGlobal(QPoint(0, 0)));
    const shell::PlaybackItems items{Action(shell::IDM_PLAY)->isEnabled(),
                                     Action(shell::IDM_STOP)->isEnabled(),
                                     Action(shell::IDM_CONTINUE)->isEnabled()};
    file->close();
    return items;
}

bool CommandTest::WaitUntil(const std::function<bool()>& condition) {
    return QTest::qWaitFor(condition, 5000);
}

bool CommandTest::WaitForMessage(int message, size_t from) {
    return WaitUntil([this, message, from] {
        // Passing the size of handled_ taken before an action leaves out earlier messages: with
        // from 2 and three entries, only the last is looked at.
        for (size_t i = from; i < handled_.size(); ++i) {
            if (handled_[i] == message) return true;
        }
        return false;
    });
}

bool CommandTest::WorkerFinished() {
    return WaitUntil([this] { return !sequencer::WorkerRunning(*sequencer_); });
}

bool CommandTest::FlushMessages() {
    // The marker must be posted after the last worker is done, or a late message could queue up
    // behind it.
    if (!WorkerFinished()) return false;
    const int before = flushesHandled_;
    relay_->Post(kFlushMarker);
    return WaitUntil([this, before] { return flushesHandled_ > before; });
}

std::string CommandTest::ProfileString(const char* key) const {
    std::string value = "(missing)";
    profile_->QueryString(key, value);
    return value;
}

}  // namespace commandstest

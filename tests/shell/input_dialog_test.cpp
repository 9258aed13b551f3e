// The MIDI Input dialog over the program's own chain (OutputSwitch, the main window, the real
// sequencer and software MPU-401) with the window's JACK input and a MIDI keyboard simulated by a
// JACK client of the test's own: the source listed and connected, the choice kept in the profile
// and connected again at the next start, and the keyboard heard on the channel chosen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "device/device_options.h"
#include "inputs/midi_input.h"
#include "panel/keyboard_panel.h"
#include "platform/char_device.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/dialogs/midi_input_dialog.h"
#include "shell/main_window.h"
#include "shell/midi_input_settings.h"
#include "shell/output_settings.h"
#include "shell/output_switch.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "song/song_file.h"
#include "tests/support/jack_midi_sink.h"
#include "tests/support/jack_midi_source.h"
#include "tests/support/message_recorder.h"

namespace {

using Bytes = std::vector<uint8_t>;

class InputDialogTest : public testing::Test {
  protected:
    QTemporaryDir folder;
    std::unique_ptr<shell::SettingsProfile> profile;
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    std::unique_ptr<shell::UserMessageMailbox> mailbox;
    shell::AppState state;
    std::unique_ptr<shell::OutputSwitch> outputs;
    std::unique_ptr<shell::MainWindow> window;
    const std::string keyboardName = "quenbry-dialog-keyboard-" + std::to_string(getpid());
    std::unique_ptr<testsupport::JackMidiSource> keyboard;

    void SetUp() override {
        if (std::getenv("QUENBRY_JACK_RUNNING") == nullptr) GTEST_SKIP() << "no JACK server";
        QApplication::setQuitOnLastWindowClosed(false);
        shell::InitResources();
        // The list is what is checked here, not how soon it comes.
        shell::MidiInputDialog::SetListingLimit(std::chrono::seconds(60));
        ASSERT_TRUE(folder.isValid());
        profile =
            std::make_unique<shell::SettingsProfile>(folder.filePath("quenbry.ini").toStdString());
        state.profile = profile.get();
        profile->WriteString(shell::KEY_MIDI_OUTPUT, "null");
        keyboard = std::make_unique<testsupport::JackMidiSource>(keyboardName);
        ASSERT_TRUE(keyboard->Ready());
    }
    void TearDown() override {
        Stop();
        shell::MidiInputDialog::SetListingLimit(std::chrono::seconds(3));
        platform::RemoveDevice("MPU401");
    }

    // As the program starts and ends.
    void Start() {
        mailbox = std::make_unique<shell::UserMessageMailbox>();
        outputs = std::make_unique<shell::OutputSwitch>(state, mailbox->Poster());
        state.outputs = outputs.get();
        device::DeviceOptions base;
        base.observer = observer;
        outputs->Open(shell::OptionsFor(base, shell::ReadOutputSettings(*profile), {}));
        shell::StartMidiInput(state, *profile);
        ASSERT_NE(state.midiInput, nullptr);
        ASSERT_EQ(state.midiInput->Api(), "jack");
        window = std::make_unique<shell::MainWindow>(state);
        mailbox->SetHandler([this](int message) { window->HandleUserMessage(message); });
        window->PlaceAndShow();
    }
    void Stop() {
        if (mailbox) mailbox->SetHandler(nullptr);
        window.reset();
        state.midiInput.reset();
        outputs.reset();
        state.outputs = nullptr;
        mailbox.reset();
    }

    // Opens the dialog as the menu does; act runs once its list is there, and must close it.
    void WithListedDialog(const std::function<void(shell::MidiInputDialog&)>& act) {
        bool acted = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog = qobject_cast<shell::MidiInputDialog*>(QApplication::activeModalWidget());
            if (dialog == nullptr || acted || !dialog->Listed()) return;
            acted = true;
            act(*dialog);
            if (dialog->isVisible()) dialog->reject();
        });
        poll.start(10);
        window->Commands()->RunCommand(shell::IDM_MIDI_INPUT);
        EXPECT_TRUE(acted) << "the dialog did not open or list";
    }

    static int RowOf(const shell::MidiInputDialog& dialog, const inputs::MidiSource& source) {
        const auto& rows = dialog.ListedSources();
        const auto found = std::find(rows.begin(), rows.end(), source);
        return found == rows.end() ? -1 : static_cast<int>(found - rows.begin());
    }

    inputs::MidiSource Keyboard() const { return {"jack", keyboard->PortName()}; }

    // JACK shows a change of connection to its clients from its next cycle on.
    bool Connected() const { return keyboard->ConnectedTo(state.midiInput->PortName()); }
    bool WaitUntilConnected(bool connected) const {
        return QTest::qWaitFor([&] { return Connected() == connected; }, 5000);
    }

    // Probes from the keyboard until one has come out of the device, on whichever channel.
    bool OpenTheWay() const {
        return keyboard->OpenTheWay([this](uint8_t probe) {
            for (const testsupport::TimedMidiMessage& heard : observer->Messages())
                if (testsupport::JackMidiSource::IsProbe(heard.bytes) && heard.bytes[2] == probe)
                    return true;
            return false;
        });
    }

    // The observer has seen message go out of the device.
    bool Heard(const Bytes& message) const {
        for (const testsupport::TimedMidiMessage& heard : observer->Messages())
            if (heard.bytes == message) return true;
        return false;
    }
    // The keyboard plays sent until the device has sent heard (the window's events handled
    // meanwhile); sent goes again only after JACK lost it in an xrun.
    bool PlayToHear(const Bytes& sent, const Bytes& heard) const {
        return keyboard->SendUntilArrived({sent}, [&] {
            QCoreApplication::processEvents();
            return Heard(heard);
        });
    }
};

TEST_F(InputDialogTest, ListsTheKeyboardConnectsItWhenTickedAndPlaysItOnTheChChannel) {
    Start();
    window->Panel()->ChannelSpin()->setValue(5);
    WithListedDialog([&](shell::MidiInputDialog& dialog) {
        EXPECT_TRUE(dialog.PortLabel()->text().contains(
            QString::fromStdString(state.midiInput->PortName())));
        const int row = RowOf(dialog, Keyboard());
        ASSERT_GE(row, 0) << "the keyboard is not listed";
        QListWidgetItem* item = dialog.SourceList()->item(row);
        EXPECT_EQ(item->text().toStdString(), keyboard->PortName() + " (JACK)");
        EXPECT_EQ(item->checkState(), Qt::Unchecked);
        item->setCheckState(Qt::Checked);
        dialog.PlayChannelButton()->setChecked(true);
        dialog.SystemExclusiveBox()->setChecked(true);
        dialog.accept();
    });
    EXPECT_TRUE(WaitUntilConnected(true));
    std::string stored;
    EXPECT_TRUE(profile->QueryString("MidiIn1", stored));
    EXPECT_EQ(stored, "jack:" + keyboard->PortName());
    int32_t value = -1;
    EXPECT_TRUE(profile->QueryInt32(shell::KEY_MIDI_INPUT_ON_CH, value));
    EXPECT_EQ(value, 1);
    EXPECT_TRUE(profile->QueryInt32(shell::KEY_MIDI_INPUT_SYSEX, value));
    EXPECT_EQ(value, 1);

    ASSERT_TRUE(OpenTheWay());
    EXPECT_TRUE(PlayToHear({0x90, 60, 77}, {0x94, 60, 77})) << "not on Ch: 5";
    // The channel follows the spin button.
    window->Panel()->ChannelSpin()->setValue(12);
    EXPECT_TRUE(PlayToHear({0x80, 60, 0}, {0x8B, 60, 0})) << "not on Ch: 12";
}

TEST_F(InputDialogTest, TheChoiceIsConnectedAgainAtTheNextStartAndUntickingDisconnects) {
    shell::MidiInputSettings settings;
    const inputs::MidiSource absent{"jack", "quenbry-no-such-client:out"};
    settings.sources = {Keyboard(), absent};
    shell::WriteMidiInputSettings(*profile, settings);
    Start();
    EXPECT_TRUE(WaitUntilConnected(true));
    ASSERT_TRUE(OpenTheWay());
    EXPECT_TRUE(PlayToHear({0x93, 64, 50}, {0x93, 64, 50})) << "not on the keyboard's own channel";
    WithListedDialog([&](shell::MidiInputDialog& dialog) {
        EXPECT_TRUE(dialog.OwnChannelButton()->isChecked());
        EXPECT_FALSE(dialog.SystemExclusiveBox()->isChecked());
        const int row = RowOf(dialog, Keyboard());
        const int absentRow = RowOf(dialog, absent);
        ASSERT_GE(row, 0);
        ASSERT_GE(absentRow, 0) << "a source chosen before is not listed while it is away";
        EXPECT_TRUE(dialog.SourceList()->item(absentRow)->text().contains("not there now"));
        EXPECT_EQ(dialog.SourceList()->item(row)->checkState(), Qt::Checked);
        dialog.SourceList()->item(row)->setCheckState(Qt::Unchecked);
        dialog.accept();
    });
    EXPECT_TRUE(WaitUntilConnected(false));
    EXPECT_EQ(shell::ReadMidiInputSettings(*profile).sources,
              std::vector<inputs::MidiSource>{absent});
}

// A change of output builds the device afresh; the keyboard plays on into the new one, also
// after a JACK output on the input's own JACK client has come and gone.
TEST_F(InputDialogTest, TheKeyboardPlaysOnAcrossAChangeOfOutputToJackAndBack) {
    shell::MidiInputSettings settings;
    settings.sources = {Keyboard()};
    shell::WriteMidiInputSettings(*profile, settings);
    Start();
    ASSERT_TRUE(OpenTheWay());
    const std::string synthName = "quenbry-dialog-synth-" + std::to_string(getpid());
    testsupport::JackMidiSink synth(synthName);
    ASSERT_TRUE(synth.Ready());
    device::DeviceOptions options = outputs->Options();
    options.output = {device::OutputKind::Port, synthName + ":in", "jack", ""};
    options.midiApi = "jack";
    ASSERT_TRUE(outputs->Reopen(options)) << outputs->Failure();
    EXPECT_TRUE(PlayToHear({0x92, 67, 33}, {0x92, 67, 33}))
        << "not played into the device on the JACK port";
    options.output = {device::OutputKind::None, "", "", ""};
    ASSERT_TRUE(outputs->Reopen(options)) << outputs->Failure();
    EXPECT_TRUE(keyboard->ConnectedTo(state.midiInput->PortName()));
    EXPECT_TRUE(PlayToHear({0x92, 67, 44}, {0x92, 67, 44}))
        << "not played after the JACK output went";
}

}  // namespace

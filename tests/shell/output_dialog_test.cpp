// The MIDI Output dialog over the program's own chain (OutputSwitch, the main window, the real
// sequencer and software MPU-401): the ports it lists, a choice applied at once and kept for the
// next start, the synthesizer's audio settings, the environment winning over them, and an output
// that cannot open at start-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "device/audio_settings.h"
#include "device/device_options.h"
#include "outputs/audio_drivers.h"
#include "outputs/jack_output.h"
#include "panel/keyboard_panel.h"
#include "platform/char_device.h"
#include "sequencer/playback_control.h"
#include "shell/app_state.h"
#include "shell/command_ids.h"
#include "shell/commands/command_controller.h"
#include "shell/dialogs/audio_settings_group.h"
#include "shell/dialogs/midi_output_dialog.h"
#include "shell/main_window.h"
#include "shell/output_settings.h"
#include "shell/output_switch.h"
#include "shell/resources.h"
#include "shell/settings_profile.h"
#include "shell/user_message_mailbox.h"
#include "smf/smf_bytes.h"
#include "song/song_file.h"
#include "tests/support/jack_midi_sink.h"
#include "tests/support/message_recorder.h"

namespace {

using smf::operator+;

// Only the presence of the variable counts, so an empty value also says yes. Nothing here contacts
// a server; whoever runs the tests vouches for it.
bool JackRunning() {
    return std::getenv("QUENBRY_JACK_RUNNING") != nullptr;
}

// The variables that win over the dialog; none is set unless a test sets it.
constexpr const char* OVERRIDING_VARIABLES[] = {"MPU401_OUTPUT",        "MPU401_SOUNDFONT",
                                                "MPU401_AUDIO_DRIVER",  "MPU401_AUDIO_PERIOD",
                                                "MPU401_AUDIO_PERIODS", "MPU401_AUDIO_RATE"};

// The environment belongs to the whole process, so a variable left behind by one test would
// override the profile of the next. SetUp and TearDown therefore both call this.
void UnsetOverridingVariables() {
    for (const char* name : OVERRIDING_VARIABLES) unsetenv(name);
}

// Compares field by field with EXPECT, so one failure does not hide the others and each names the
// field that differs. The where text tells apart the several calls made within one test.
void ExpectSameAudio(const device::AudioSettings& actual, const device::AudioSettings& expected,
                     const std::string& where) {
    EXPECT_EQ(actual.driver, expected.driver) << where;
    EXPECT_EQ(actual.periodFrames, expected.periodFrames) << where;
    EXPECT_EQ(actual.periods, expected.periods) << where;
    EXPECT_EQ(actual.sampleRate, expected.sampleRate) << where;
}

// Chooses the item of box that holds value; false when the box does not offer it.
bool ChooseData(QComboBox& box, const QVariant& value) {
    // findData gives -1 for a value that is not offered. Passing that on would clear the box's
    // selection, so the box is left as it was and the caller learns of it from the result.
    const int index = box.findData(value);
    if (index >= 0) box.setCurrentIndex(index);
    return index >= 0;
}

// Holds one running copy of the program's chain. Start builds it and Stop takes it down, and a
// test may do both repeatedly: the profile outlives Stop, which is how a test plays through "the
// next start". The state holds raw pointers to objects owned here, so those must be in place
// before anything reads them through it.
class OutputDialogTest : public testing::Test {
  protected:
    // Declared first and so destroyed last: the profile's file lies in this folder, as does the
    // WAV file a test writes.
    QTemporaryDir folder;
    std::unique_ptr<shell::SettingsProfile> profile;
    // Shared with the device options on each Start and not renewed by Stop, so messages pile up
    // until a test calls Clear.
    std::shared_ptr<testsupport::MessageRecorder> observer =
        std::make_shared<testsupport::MessageRecorder>();
    std::unique_ptr<shell::UserMessageMailbox> mailbox;
    shell::AppState state;
    std::unique_ptr<shell::OutputSwitch> outputs;
    std::unique_ptr<shell::MainWindow> window;
    // The result of the last Open. False does not mean the chain is absent: the sequencer must
    // exist either way.
    bool opened = false;

    void SetUp() override {
        UnsetOverridingVariables();
        // Tests hide and destroy the main window while the application has to run on for the next
        // one; by default Qt would quit once the last window closes.
        QApplication::setQuitOnLastWindowClosed(false);
        shell::InitResources();
        // A fatal failure here skips the test body but not TearDown, so Stop has to cope with
        // members that were never created.
        ASSERT_TRUE(folder.isValid());
        profile = std::make_unique<shell::SettingsProfile>(Path("quenbry.ini"));
        state.profile = profile.get();
        // Nothing that needs a sound card unless a test chooses it.
        profile->WriteString(shell::KEY_MIDI_OUTPUT, "null");
    }
    void TearDown() override {
        // Runs first, so that the window and the output switch are gone before the device is
        // removed.
        Stop();
        UnsetOverridingVariables();
        platform::RemoveDevice("MPU401");
    }

    std::string Path(const char* name) const { return folder.filePath(name).toStdString(); }

    // As the program starts: the profile's output unless the environment says otherwise.
    void Start() {
        // The order matters: the switch needs the mailbox's poster, the window is built from a
        // state that already has its outputs and sequencer, and the handler is set last because it
        // uses the window.
        mailbox = std::make_unique<shell::UserMessageMailbox>();
        outputs = std::make_unique<shell::OutputSwitch>(state, mailbox->Poster());
        state.outputs = outputs.get();
        // The base carries only the recorder; the stored settings and then the environment's
        // overrides are laid over it.
        device::DeviceOptions base;
        base.observer = observer;
        // Kept rather than asserted, because a start with an output that cannot open is one of the
        // cases tested.
        opened = outputs->Open(shell::OptionsFor(base, shell::ReadOutputSettings(*profile),
                                                 shell::OverridesFromEnvironment()));
        ASSERT_NE(state.sequencer, nullptr) << "the chain is built even without an output";
        window = std::make_unique<shell::MainWindow>(state);
        // The handler dereferences window at the time a message comes in, so it must be withdrawn
        // before the window goes.
        mailbox->SetHandler([this](int message) { window->HandleUserMessage(message); });
        window->PlaceAndShow();
    }
    // Undoes Start, users before what they use. The handler goes first because it calls into the
    // window, and the song file goes last because the sequencer is handed only a raw pointer to
    // it. Calling this twice, or without a Start, does no harm: resetting an empty pointer does
    // nothing and the mailbox is checked.
    void Stop() {
        if (mailbox) mailbox->SetHandler(nullptr);
        window.reset();
        outputs.reset();
        state.outputs = nullptr;
        mailbox.reset();
        state.songFile.reset();
    }

    // Opens the dialog as the menu does; act runs once it is up, and must close it.
    void WithDialog(const std::function<void(shell::MidiOutputDialog&)>& act) {
        bool acted = false;
        // RunCommand returns only after the dialog has been dealt with, so act cannot simply
        // follow it. The timer fires from the event loop that runs while the dialog is up, and act
        // is called from there.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* dialog =
                qobject_cast<shell::MidiOutputDialog*>(QApplication::activeModalWidget());
            // Until the dialog is the active modal widget the cast gives null and the next tick
            // tries again. The acted flag is raised before act runs, because act may process
            // events itself and let the timer fire a second time.
            if (dialog == nullptr || acted) return;
            acted = true;
            act(*dialog);
            // A failed ASSERT inside act leaves only the lambda, and a refused choice leaves the
            // dialog open. Without this the command would then never return and the test would
            // hang.
            if (dialog->isVisible()) dialog->reject();
        });
        poll.start(10);
        window->Commands()->RunCommand(shell::IDM_MIDI_OUTPUT);
        EXPECT_TRUE(acted) << "the dialog did not open";
    }

    // Presses whichever key lies at the middle of the panel's width; the tests need a note, not a
    // certain one. The point is in the panel's own coordinates and ToQt turns it into the
    // widget's: a height of 100 gives lowY = 1 + 10 = 11.
    void ClickKey() {
        panel::KeyboardPanel& keys = *window->Panel();
        const int lowY = 1 + keys.height() / 10;
        QTest::mouseClick(&keys, Qt::LeftButton, {}, keys.ToQt(keys.width() / 2, lowY));
    }

    // Events are processed during the wait, so work queued for this thread goes on. It returns as
    // soon as the condition holds, or false if it still does not after five seconds.
    static bool WaitUntil(const std::function<bool()>& condition) {
        return QTest::qWaitFor(condition, 5000);
    }

    // The result of the query is not looked at: a key that fills in nothing reads as "(missing)",
    // which then shows up in the failure text.
    std::string ProfileString(const char* key) const {
        std::string value = "(missing)";
        profile->QueryString(key, value);
        return value;
    }
    // As above, with -1 standing for a key that filled in nothing; no test expects -1 as a stored
    // number.
    int32_t ProfileNumber(const char* key) const {
        int32_t value = -1;
        profile->QueryInt32(key, value);
        return value;
    }
};

TEST_F(OutputDialogTest, AJackPortIsListedAndChoosingItSendsTheNextNotesThere) {
    if (!JackRunning()) GTEST_SKIP() << "no JACK server";
    // The process id keeps test programs that run side by side on one server from taking each
    // other's port.
    const std::string name = "quenbry-dialog-sink-" + std::to_string(getpid());
    // Set up before the dialog opens, so that its port is there to be listed.
    testsupport::JackMidiSink sink(name);
    ASSERT_TRUE(sink.Ready());
    Start();
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        const auto& listed = dialog.ListedPorts();
        int row = -1;
        for (size_t i = 0; i < listed.size(); ++i) {
            // The api is compared as well as the name, since another system could list a port of
            // the same name. The index found is used as the row of the list widget; the text check
            // below confirms that the two agree.
            if (listed[i].api == "jack" && listed[i].name == name + ":in")
                row = static_cast<int>(i);
        }
        ASSERT_GE(row, 0) << "the sink's port is not listed";
        EXPECT_EQ(dialog.PortList()->item(row)->text().toStdString(), name + ":in (JACK)");
        dialog.PortButton()->setChecked(true);
        dialog.PortList()->setCurrentRow(row);
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible()) << dialog.StatusLabel()->text().toStdString();
    });
    EXPECT_EQ(outputs->Failure(), "");
    // The system a port belongs to is stored under a key of its own, not in the output text:
    // process 4321 would give "port:quenbry-dialog-sink-4321:in" here and "jack" in the next key.
    EXPECT_EQ(ProfileString(shell::KEY_MIDI_OUTPUT), "port:" + name + ":in");
    EXPECT_EQ(ProfileString(shell::KEY_MIDI_PORT_API), "jack");
    // What goes out in a cycle that the server or a client ran late (an xrun: a loaded machine,
    // a sanitizer build) can be lost; only then is the key played again, a few times.
    size_t before = 0;
    bool arrived = false;
    std::string spoilt;
    for (int click = 1; click <= 5 && !arrived; ++click) {
        // Only messages after this mark count for the present click, so leftovers of an earlier
        // one cannot pass for it.
        before = sink.Messages().size();
        const int sinkBefore = sink.Xruns() + sink.SuspectCycles();
        // These totals keep growing, so each click takes a reading before and after and judges by
        // the difference.
        const device::JackOutputCounts outputBefore = device::JackOutputTotals();
        ClickKey();
        // The key's note-on: after an xrun the output also sends the releases of the moments
        // before it again, which may come first.
        arrived = WaitUntil([&] {
            // Taken once per check, so that both iterators belong to the same list.
            const auto messages = sink.Messages();
            return std::any_of(messages.begin() + static_cast<ptrdiff_t>(before), messages.end(),
                               [](const std::vector<uint8_t>& message) {
                                   // The mask drops the channel: 0x93 & 0xF0 is 0x90. A note-on
                                   // with velocity 0 is a release in MIDI and does not count. The
                                   // third byte is read only after the status has matched, as
                                   // shorter messages may lie in the list.
                                   return (message[0] & 0xF0) == 0x90 && message[2] != 0;
                               });
        });
        const device::JackOutputCounts outputAfter = device::JackOutputTotals();
        const int sinkLate = sink.Xruns() + sink.SuspectCycles() - sinkBefore;
        const auto outputLate =
            outputAfter.late + outputAfter.xruns - outputBefore.late - outputBefore.xruns;
        // With nothing late on either side, a missing note is a real failure, and trying again
        // would hide it.
        if (arrived || (sinkLate == 0 && outputLate == 0)) break;
        // Gathered over all clicks, so that a final failure shows how each attempt was disturbed.
        spoilt += " click " + std::to_string(click) + ": " + std::to_string(sinkLate) +
                  " cycles out of step at the receiver, " + std::to_string(outputLate) +
                  " late messages or xruns at the output;";
    }
    ASSERT_TRUE(arrived) << sink.Messages().size() - before << " messages arrived" << spoilt;
    const auto messages = sink.Messages();
    EXPECT_TRUE(std::any_of(
        messages.begin() + static_cast<ptrdiff_t>(before), messages.end(),
        [](const std::vector<uint8_t>& message) { return (message[0] & 0xF0) == 0x90; }))
        << "no note-on arrived;" << spoilt;
}

TEST_F(OutputDialogTest, TheChoiceIsKeptForTheNextStart) {
    const char* soundFont = std::getenv("QUENBRY_SOUNDFONT_FOR_TESTS");
    if (soundFont == nullptr) GTEST_SKIP() << "no SoundFont for tests";
    Start();
    const std::string wav = Path("out.wav");
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        dialog.WavButton()->setChecked(true);
        dialog.WavField()->setText(QString::fromStdString(wav));
        dialog.SoundFontField()->setText(soundFont);
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible()) << dialog.StatusLabel()->text().toStdString();
    });
    EXPECT_EQ(device::OutputText(outputs->Options().output), "wav:" + wav) << "applied at once";
    // The profile stays as it is, so the second Start can only know the WAV file and the SoundFont
    // from what the dialog stored.
    Stop();
    Start();
    EXPECT_TRUE(opened) << outputs->Failure();
    EXPECT_EQ(device::OutputText(outputs->Options().output), "wav:" + wav);
    EXPECT_EQ(outputs->Options().soundFont, soundFont);
    // Nothing here closes the dialog; WithDialog rejects it afterwards, so looking at it changes
    // no setting.
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        EXPECT_TRUE(dialog.WavButton()->isChecked());
        EXPECT_EQ(dialog.WavField()->text().toStdString(), wav);
        EXPECT_EQ(dialog.SoundFontField()->text().toStdString(), soundFont);
        EXPECT_FALSE(dialog.EnvironmentLabel()->isVisibleTo(&dialog));
    });
}

TEST_F(OutputDialogTest, APlayingSongStopsAndStaysOpenOnTheNewOutput) {
    Start();
    smf::Bytes events;
    // Each pass lasts 4 ticks, 2 before the note-on and 2 before the release. 2000 passes make
    // 8000 ticks, which at 96 to the quarter and MIDI's default 120 beats a minute is about 41
    // seconds, so the song does not run out by itself while the test waits.
    for (int i = 0; i < 2000; ++i)
        events = events + smf::Bytes{0x02, 0x90, 60, 80, 0x02, 0x80, 60, 0};
    events = events + smf::Bytes{0x00, 0xFF, 0x2F, 0x00};
    state.songFile = song::SongFile::FromBytes(smf::File(smf::Header(0, 1, 96), {events}));
    sequencer::SetSongFile(*state.sequencer, state.songFile.get());
    sequencer::PlayCommand(*state.sequencer);
    // More than four messages show that the song is well under way when the output is changed.
    ASSERT_TRUE(WaitUntil([&] { return observer->Messages().size() > 4; }));
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        dialog.NoneButton()->setChecked(true);
        dialog.accept();
    });
    EXPECT_EQ(sequencer::IsPlaying(*state.sequencer), false);
    // The stop may fall between a note-on and its release; the note must then be released all the
    // same, or it would hang.
    EXPECT_TRUE(WaitUntil([&] { return observer->SoundingNotes().empty(); }));
    // The song is still open: Play starts it again on the new device.
    observer->Clear();
    // The recorder was emptied just before, so the messages counted next can only come from this
    // second start.
    sequencer::PlayCommand(*state.sequencer);
    EXPECT_TRUE(WaitUntil([&] { return observer->Messages().size() > 4; }));
    sequencer::StopCommand(*state.sequencer);
}

TEST_F(OutputDialogTest, TheEnvironmentWinsOverTheChoiceAndTheDialogSaysSo) {
    // The stored output could not open, so a successful start proves that the variable was used in
    // its place. It has to be set before Start, which is where the environment is read.
    profile->WriteString(shell::KEY_MIDI_OUTPUT, "wav:/nonexistent-folder/out.wav");
    setenv("MPU401_OUTPUT", "null", 1);
    Start();
    EXPECT_TRUE(opened) << outputs->Failure();
    EXPECT_EQ(device::OutputText(outputs->Options().output), "null");
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        EXPECT_TRUE(dialog.EnvironmentLabel()->isVisibleTo(&dialog));
        EXPECT_NE(dialog.EnvironmentLabel()->text().indexOf("MPU401_OUTPUT"), -1);
        EXPECT_TRUE(dialog.WavButton()->isChecked()) << "the stored choice is shown";
        // Choosing the synthesizer needs no sound card here: the choice is stored, but the
        // variable still decides what is opened.
        dialog.SynthButton()->setChecked(true);
        dialog.accept();
    });
    EXPECT_EQ(ProfileString(shell::KEY_MIDI_OUTPUT), "synth") << "the choice is kept";
    EXPECT_EQ(device::OutputText(outputs->Options().output), "null") << "the variable still wins";
}

TEST_F(OutputDialogTest, AnOutputThatCannotOpenAtStartUpShowsWhyAndTheProgramRunsOn) {
    profile->WriteString(shell::KEY_MIDI_OUTPUT, "wav:/nonexistent-folder/out.wav");
    Start();
    EXPECT_FALSE(opened);
    EXPECT_NE(outputs->Failure().find("/nonexistent-folder/out.wav"), std::string::npos)
        << outputs->Failure();
    EXPECT_NE(outputs->Failure().find("Options > MIDI Output"), std::string::npos)
        << "the hint leads to the dialog: " << outputs->Failure();
    // Copied out of the dialog while it is up, so that it can be checked after the command has
    // returned.
    std::string shown;
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        shown = dialog.StatusLabel()->text().toStdString();
        dialog.reject();  // closed with no working output
    });
    EXPECT_NE(shown.find("/nonexistent-folder/out.wav"), std::string::npos) << shown;
    EXPECT_TRUE(window->isVisible());
    // Empties the recorder so that only the click's own messages can meet the wait below.
    observer->Clear();
    ClickKey();
    EXPECT_TRUE(WaitUntil([&] { return !observer->Messages().empty(); }))
        << "the keys still play, on no output";
}

TEST_F(OutputDialogTest, AChoiceThatDoesNotOpenKeepsTheDialogOpenWithTheReason) {
    Start();
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        dialog.WavButton()->setChecked(true);
        dialog.WavField()->setText("/nonexistent-folder/out.wav");
        dialog.accept();
        // A refused choice must not close the dialog, or the reason would vanish with it.
        // WithDialog closes it afterwards.
        EXPECT_TRUE(dialog.isVisible());
        EXPECT_NE(dialog.StatusLabel()->text().indexOf("/nonexistent-folder/out.wav"), -1)
            << dialog.StatusLabel()->text().toStdString();
    });
    // Still set after the dialog was rejected: the failed attempt is not forgotten on closing, and
    // the sequencer is there nevertheless.
    EXPECT_NE(outputs->Failure(), "");
    EXPECT_NE(state.sequencer, nullptr);
}

TEST_F(OutputDialogTest, TheSynthesizersAudioSettingsAreOfferedWithTheirDefaultsAndOnlyForIt) {
    Start();
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        shell::AudioSettingsGroup& audio = *dialog.AudioGroup();
        std::vector<std::string> drivers;
        for (int i = 0; i < audio.DriverBox()->count(); ++i)
            drivers.push_back(audio.DriverBox()->itemData(i).toString().toStdString());
        // Compared as a whole, so the order counts too: automatic first, then the drivers in the
        // order the device layer names them.
        std::vector<std::string> expected = {"auto"};
        for (const std::string& name : device::AudioDriverNames()) expected.push_back(name);
        EXPECT_EQ(drivers, expected);
        EXPECT_EQ(audio.DriverBox()->itemText(0).toStdString(), "Automatic");
        std::vector<int> periods, rates;
        for (int i = 0; i < audio.PeriodBox()->count(); ++i)
            periods.push_back(audio.PeriodBox()->itemData(i).toInt());
        for (int i = 0; i < audio.RateBox()->count(); ++i)
            rates.push_back(audio.RateBox()->itemData(i).toInt());
        EXPECT_EQ(periods, device::OFFERED_PERIOD_FRAMES);
        std::vector<int> offeredRates = {0};  // automatic: the sound server's own
        offeredRates.insert(offeredRates.end(), device::OFFERED_SAMPLE_RATES.begin(),
                            device::OFFERED_SAMPLE_RATES.end());
        EXPECT_EQ(rates, offeredRates);
        EXPECT_EQ(audio.PeriodsBox()->minimum(), device::MIN_PERIODS);
        EXPECT_EQ(audio.PeriodsBox()->maximum(), device::MAX_PERIODS);
        // With no audio keys stored, the controls must show exactly what default-constructed
        // settings hold.
        ExpectSameAudio(audio.Chosen(), device::AudioSettings{}, "a fresh profile");

        const std::vector<QWidget*> controls = {audio.DriverBox(), audio.PeriodBox(),
                                                audio.PeriodsBox(), audio.RateBox()};
        // Two separate checks are needed: "not all enabled" would also hold if just one of the
        // four controls were disabled.
        const auto enabled = [&] {
            return std::all_of(controls.begin(), controls.end(),
                               [](QWidget* control) { return control->isEnabled(); });
        };
        const auto disabled = [&] {
            return std::none_of(controls.begin(), controls.end(),
                                [](QWidget* control) { return control->isEnabled(); });
        };
        EXPECT_TRUE(dialog.NoneButton()->isChecked());
        EXPECT_TRUE(disabled());
        dialog.SynthButton()->setChecked(true);
        EXPECT_TRUE(enabled());
        // The radio buttons exclude each other, so checking one of these unchecks the synthesizer.
        for (QRadioButton* other : {dialog.PortButton(), dialog.WavButton()}) {
            other->setChecked(true);
            EXPECT_TRUE(disabled()) << other->text().toStdString();
        }
    });
}

TEST_F(OutputDialogTest, TheLatencyShownFollowsThePeriodThePeriodsAndTheRate) {
    struct Case {
        int frames, periods, rate;
        const char* latency;
    };
    // The latency is periods x frames / rate, to one decimal: 3 x 512 = 1536 frames at 44100 Hz
    // last 34.83 ms, shown as 34.8; 16 x 2048 = 32768 frames at 88200 Hz last 371.5 ms.
    const Case cases[] = {
        {256, 2, 48000, "10.7 ms"}, {512, 2, 48000, "21.3 ms"}, {512, 3, 48000, "32.0 ms"},
        {512, 3, 44100, "34.8 ms"}, {64, 2, 96000, "1.3 ms"},   {2048, 16, 88200, "371.5 ms"},
        {128, 4, 44100, "11.6 ms"},
    };
    Start();
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        shell::AudioSettingsGroup& audio = *dialog.AudioGroup();
        dialog.SynthButton()->setChecked(true);
        // One control at a time, each change shown before the next.
        for (const Case& c : cases) {
            const std::string where = std::to_string(c.periods) + " x " + std::to_string(c.frames) +
                                      " at " + std::to_string(c.rate);
            ASSERT_TRUE(ChooseData(*audio.PeriodBox(), c.frames)) << where;
            audio.PeriodsBox()->setValue(c.periods);
            ASSERT_TRUE(ChooseData(*audio.RateBox(), c.rate)) << where;
            // Searched for the number rather than compared whole, so the label's other wording is
            // free to change.
            const QString shown = audio.LatencyLabel()->text();
            EXPECT_NE(shown.indexOf(QString::fromLatin1(c.latency)), -1)
                << where << ": " << shown.toStdString();
        }
        // Builds on the last case, which left 4 periods at 44100 Hz: 4 x 1024 / 44100 is 92.9 ms.
        // Reordering the cases would change this figure and the next.
        ASSERT_TRUE(ChooseData(*audio.PeriodBox(), 1024));
        EXPECT_NE(audio.LatencyLabel()->text().indexOf(QStringLiteral("92.9 ms")), -1)
            << "after the period alone changed: " << audio.LatencyLabel()->text().toStdString();
        // Now 2 x 1024 / 44100, which is 46.4 ms.
        audio.PeriodsBox()->setValue(2);
        EXPECT_NE(audio.LatencyLabel()->text().indexOf(QStringLiteral("46.4 ms")), -1)
            << "after the periods alone changed: " << audio.LatencyLabel()->text().toStdString();
    });
}

TEST_F(OutputDialogTest, OkKeepsTheAudioSettingsAndReopensTheOutputWithThemAtOnce) {
    // The output itself stays silent; what is applied shows in the options it was opened with.
    setenv("MPU401_OUTPUT", "null", 1);
    Start();
    device::AudioSettings chosen;
    // The last driver named, so that the choice differs from "auto"; this needs at least one
    // driver in the list.
    chosen.driver = device::AudioDriverNames().back();
    chosen.periodFrames = 512;
    chosen.periods = 3;
    chosen.sampleRate = 44100;
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        shell::AudioSettingsGroup& audio = *dialog.AudioGroup();
        dialog.SynthButton()->setChecked(true);
        ASSERT_TRUE(ChooseData(*audio.DriverBox(), QString::fromStdString(chosen.driver)));
        ASSERT_TRUE(ChooseData(*audio.PeriodBox(), chosen.periodFrames));
        audio.PeriodsBox()->setValue(chosen.periods);
        ASSERT_TRUE(ChooseData(*audio.RateBox(), chosen.sampleRate));
        dialog.accept();
        EXPECT_FALSE(dialog.isVisible()) << dialog.StatusLabel()->text().toStdString();
    });
    // The profile is checked apart from the options in use: the one shows what is kept, the other
    // what was applied.
    EXPECT_EQ(ProfileString(shell::KEY_AUDIO_DRIVER), chosen.driver);
    EXPECT_EQ(ProfileNumber(shell::KEY_AUDIO_PERIOD), 512);
    EXPECT_EQ(ProfileNumber(shell::KEY_AUDIO_PERIODS), 3);
    EXPECT_EQ(ProfileNumber(shell::KEY_AUDIO_RATE), 44100);
    ExpectSameAudio(outputs->Options().audio, chosen, "applied at once");
    Stop();
    // The dialog has stored "synth", which would open real audio at the next start once the
    // variable is gone. The stored output is therefore put back to "null", while the audio keys
    // stay as the dialog left them.
    unsetenv("MPU401_OUTPUT");
    profile->WriteString(shell::KEY_MIDI_OUTPUT, "null");
    Start();
    ExpectSameAudio(outputs->Options().audio, chosen, "the next start");
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        ExpectSameAudio(dialog.AudioGroup()->Chosen(), chosen, "the dialog opened again");
    });
}

TEST_F(OutputDialogTest, AStoredValueTheListsDoNotOfferIsShownAndKept) {
    // Neither number is among those the lists offer. Both are written before Start so that they
    // come in as a stored setting would.
    profile->WriteInt32(shell::KEY_AUDIO_PERIOD, 100);
    profile->WriteInt32(shell::KEY_AUDIO_RATE, 32000);
    Start();
    EXPECT_EQ(outputs->Options().audio.periodFrames, 100);
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        shell::AudioSettingsGroup& audio = *dialog.AudioGroup();
        EXPECT_EQ(audio.PeriodBox()->currentText().toStdString(), "100 frames");
        // The stored 100 is put in its place by size, after 64, not added at the end.
        EXPECT_EQ(audio.PeriodBox()->itemData(0).toInt(), 64) << "in order among the offered";
        EXPECT_EQ(audio.PeriodBox()->itemData(1).toInt(), 100);
        EXPECT_EQ(audio.RateBox()->currentText().toStdString(), "32000 Hz");
        // The number of periods is not stored, so the default of 2 applies: 2 x 100 / 32000 is
        // 6.25 ms, shown as 6.3.
        EXPECT_NE(audio.LatencyLabel()->text().indexOf(QStringLiteral("6.3 ms")), -1)
            << audio.LatencyLabel()->text().toStdString();
        // Accepted without touching a control: the odd values must come through unchanged and not
        // move to the nearest one offered.
        dialog.accept();
    });
    EXPECT_EQ(ProfileNumber(shell::KEY_AUDIO_PERIOD), 100);
    EXPECT_EQ(ProfileNumber(shell::KEY_AUDIO_RATE), 32000);
}

TEST_F(OutputDialogTest, TheAudioVariablesWinOverTheDialogAndItSaysSo) {
    // Only the period and the driver are set. The rate is left free, to show that each variable
    // overrides its own setting and no other.
    setenv("MPU401_AUDIO_PERIOD", "1024", 1);
    setenv("MPU401_AUDIO_DRIVER", "alsa", 1);
    Start();
    EXPECT_EQ(outputs->Options().audio.periodFrames, 1024);
    EXPECT_EQ(outputs->Options().audio.driver, "alsa");
    WithDialog([&](shell::MidiOutputDialog& dialog) {
        const QString note = dialog.EnvironmentLabel()->text();
        EXPECT_TRUE(dialog.EnvironmentLabel()->isVisibleTo(&dialog));
        EXPECT_NE(note.indexOf("MPU401_AUDIO_PERIOD=1024"), -1) << note.toStdString();
        EXPECT_NE(note.indexOf("MPU401_AUDIO_DRIVER=alsa"), -1) << note.toStdString();
        // A variable that is not set must not be named in the note.
        EXPECT_EQ(note.indexOf("MPU401_AUDIO_RATE"), -1) << note.toStdString();
        shell::AudioSettingsGroup& audio = *dialog.AudioGroup();
        EXPECT_EQ(audio.PeriodBox()->currentData().toInt(), device::AudioSettings{}.periodFrames)
            << "the stored choice is shown";
        // The profile's output is "null", so these controls are disabled for the user, but they
        // can still be set from code, and what they hold is stored on accept.
        ASSERT_TRUE(ChooseData(*audio.PeriodBox(), 128));
        ASSERT_TRUE(ChooseData(*audio.RateBox(), 44100));
        dialog.accept();
    });
    EXPECT_EQ(ProfileNumber(shell::KEY_AUDIO_PERIOD), 128) << "the choice is kept";
    // The driver box was not touched, so the stored value is its own "auto" and not the "alsa"
    // from the environment. Otherwise a passing override would become permanent.
    EXPECT_EQ(ProfileString(shell::KEY_AUDIO_DRIVER), "auto");
    EXPECT_EQ(outputs->Options().audio.periodFrames, 1024) << "the variable still wins";
    EXPECT_EQ(outputs->Options().audio.driver, "alsa");
    EXPECT_EQ(outputs->Options().audio.sampleRate, 44100) << "what no variable sets is applied";
}

}  // namespace

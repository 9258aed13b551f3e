/*
 * Builds the widgets, fills them from the profile, and on OK turns them back into settings that
 * are stored first and then handed to the output switch. Construction runs Build, ShowSettings and
 * ShowStatus in that order, since the last two write into widgets the first creates. The four
 * radio buttons alone hold the kind of output: UpdateEnabled and Chosen both read it from them.
 * The port list and listed_ share row numbers, which is how a selected row becomes a port again.
 * Environment overrides are applied when the device is reopened and are not merged into the stored
 * settings.
 */
#include "shell/dialogs/midi_output_dialog.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "outputs/offered_outputs.h"
#include "panel/window_id.h"
#include "shell/app_state.h"
#include "shell/dialog_ids.h"
#include "shell/dialogs/audio_settings_group.h"
#include "shell/dialogs/dialog_frame.h"
#include "shell/help/help_system.h"
#include "shell/output_settings.h"
#include "shell/output_switch.h"
#include "shell/settings_profile.h"

namespace shell {

namespace {

// Bytes from the settings, the environment and the port list are decoded with Qt's file name
// encoding; ToLocal is the reverse, so a path shown in a field and read back on OK keeps the same
// encoding.
QString FromLocal(const std::string& text) {
    return QFile::decodeName(QByteArray::fromStdString(text));
}

std::string ToLocal(const QString& text) {
    return QFile::encodeName(text).toStdString();
}

// Returns the widget with its concrete type, so that creating it, giving it its id and assigning
// it to a member fit in one expression.
template <class T>
T* Named(T* widget, int id) {
    panel::SetWindowId(widget, id);
    return widget;
}

// Qt's own file dialog, as Open uses, so that it has the frame of the program's other dialogs.
// Empty when cancelled.
QString ChooseFile(QWidget* owner, const QString& caption, const QString& start,
                   const QString& filters, QFileDialog::AcceptMode mode) {
    QFileDialog dialog(owner, caption, start, filters);
    SetDialogFrame(dialog, CloseButton::With);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    // Opening accepts only a file that exists; saving must also accept a name that is not there
    // yet.
    dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                       : QFileDialog::AnyFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

// "MPU401_AUDIO_PERIOD=512 and MPU401_AUDIO_RATE=44100 are set": the audio variables that win,
// each with the value the device reads from it; empty when none is set.
QString AudioOverridesText(const OutputOverrides& overrides) {
    // Each override is tested for presence, not for its value, so a variable that is set to 0 is
    // still listed.
    QStringList set;
    if (overrides.audioDriver) {
        set << QStringLiteral("MPU401_AUDIO_DRIVER=%1").arg(FromLocal(*overrides.audioDriver));
    }
    if (overrides.audioPeriod)
        set << QStringLiteral("MPU401_AUDIO_PERIOD=%1").arg(*overrides.audioPeriod);
    if (overrides.audioPeriods) {
        set << QStringLiteral("MPU401_AUDIO_PERIODS=%1").arg(*overrides.audioPeriods);
    }
    if (overrides.audioRate)
        set << QStringLiteral("MPU401_AUDIO_RATE=%1").arg(*overrides.audioRate);
    if (set.isEmpty()) return {};
    // The last entry is taken off so that what remains decides the wording: one variable gives "A
    // is set", two give "A and B are set", three give "A, B and C are set".
    const QString last = set.takeLast();
    return set.isEmpty()
               ? QStringLiteral("%1 is set").arg(last)
               : QStringLiteral("%1 and %2 are set").arg(set.join(QStringLiteral(", ")), last);
}

}  // namespace

// Any api other than "jack" is labelled ALSA.
QString PortText(const device::MidiPort& port) {
    return QStringLiteral("%1 (%2)").arg(
        FromLocal(port.name), port.api == "jack" ? QStringLiteral("JACK") : QStringLiteral("ALSA"));
}

MidiOutputDialog::MidiOutputDialog(QWidget* owner, AppState& state, const std::string& reason)
    : QDialog(owner), state_(state) {
    // The reason passed in goes before the switch's own failure; with neither, or with no switch
    // at all, the status line is hidden.
    SetDialogFrame(*this, CloseButton::With);
    panel::SetWindowId(this, IDD_MIDI_OUTPUT);
    setWindowTitle(QStringLiteral("MIDI Output"));
    setModal(true);
    Build();
    ShowSettings();
    ShowStatus(!reason.empty() ? reason
                               : (state_.outputs != nullptr ? state_.outputs->Failure() : ""));
}

void MidiOutputDialog::Build() {
    auto* layout = new QVBoxLayout(this);
    status_ = Named(new QLabel(this), IDC_OUTPUT_STATUS);
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(status_);

    auto* grid = new QGridLayout();
    // The group makes the four buttons exclusive, so checking one of them from code or by mouse
    // unchecks the previous one.
    auto* group = new QButtonGroup(this);
    synth_ =
        Named(new QRadioButton(QStringLiteral("&Built-in synthesizer"), this), IDC_OUTPUT_SYNTH);
    grid->addWidget(synth_, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("SoundFont:"), this), 1, 1);
    soundFont_ = Named(new QLineEdit(this), IDC_OUTPUT_SOUNDFONT);
    grid->addWidget(soundFont_, 1, 2);
    chooseSoundFont_ =
        Named(new QPushButton(QStringLiteral("&SoundFont..."), this), IDC_OUTPUT_CHOOSE_SOUNDFONT);
    grid->addWidget(chooseSoundFont_, 1, 3);
    audio_ = new AudioSettingsGroup(this);
    grid->addWidget(audio_, 2, 1, 1, 3);

    port_ = Named(new QRadioButton(QStringLiteral("MIDI &port"), this), IDC_OUTPUT_PORT);
    grid->addWidget(port_, 3, 0, 1, 3);
    ports_ = Named(new QListWidget(this), IDC_OUTPUT_PORT_LIST);
    ports_->setMinimumHeight(90);
    grid->addWidget(ports_, 4, 1, 1, 3);

    wav_ = Named(new QRadioButton(QStringLiteral("&WAV file"), this), IDC_OUTPUT_WAV);
    grid->addWidget(wav_, 5, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("File:"), this), 6, 1);
    wavPath_ = Named(new QLineEdit(this), IDC_OUTPUT_WAV_PATH);
    grid->addWidget(wavPath_, 6, 2);
    chooseWav_ = Named(new QPushButton(QStringLiteral("&File..."), this), IDC_OUTPUT_CHOOSE_WAV);
    grid->addWidget(chooseWav_, 6, 3);

    none_ = Named(new QRadioButton(QStringLiteral("&None"), this), IDC_OUTPUT_NONE);
    grid->addWidget(none_, 7, 0, 1, 3);
    // The radio buttons start in column 0 and their dependent controls in column 1, so this width
    // is the indent under each button. Column 2, which holds the path fields, takes the extra
    // width when the dialog grows.
    grid->setColumnMinimumWidth(0, 16);
    grid->setColumnStretch(2, 1);
    layout->addLayout(grid);
    // A change of choice toggles two buttons, the one left and the one taken, so UpdateEnabled
    // runs twice; it only derives state from the buttons, so the repeat does no harm. The
    // connections are in place before ShowSettings checks a button.
    for (QRadioButton* button : {synth_, port_, wav_, none_}) {
        group->addButton(button);
        connect(button, &QRadioButton::toggled, this, [this] { UpdateEnabled(); });
    }

    environment_ = Named(new QLabel(this), IDC_OUTPUT_ENVIRONMENT);
    environment_->setWordWrap(true);
    layout->addWidget(environment_);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    panel::SetWindowId(buttons->button(QDialogButtonBox::Ok), DID_OK);
    panel::SetWindowId(buttons->button(QDialogButtonBox::Cancel), DID_CANCEL);
    panel::SetWindowId(buttons->button(QDialogButtonBox::Help), IDC_OUTPUT_HELP);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &MidiOutputDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MidiOutputDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
        // Help leaves the dialog open, and does nothing when there is no help system.
        if (state_.help != nullptr) state_.help->ExtendedHelp(this);
    });
    connect(chooseSoundFont_, &QPushButton::clicked, this, [this] { ChooseSoundFont(); });
    connect(chooseWav_, &QPushButton::clicked, this, [this] { ChooseWavFile(); });
    connect(ports_, &QListWidget::itemClicked, this, [this] { port_->setChecked(true); });
    resize(520, sizeHint().height());
}

void MidiOutputDialog::ShowSettings() {
    // Without a profile the dialog shows the defaults of OutputSettings.
    const OutputSettings settings =
        state_.profile != nullptr ? ReadOutputSettings(*state_.profile) : OutputSettings{};
    // An empty stored SoundFont means the default one; its real path is shown, and Chosen turns
    // that path back into empty.
    soundFont_->setText(
        FromLocal(settings.soundFont.empty() ? device::DefaultSoundFont() : settings.soundFont));
    wavPath_->setText(FromLocal(settings.choice.wavPath));
    audio_->Show(settings.audio);
    ListPorts(settings.choice);
    switch (settings.choice.kind) {
        case device::OutputKind::Synth:
            synth_->setChecked(true);
            break;
        case device::OutputKind::Port:
            port_->setChecked(true);
            break;
        case device::OutputKind::Wav:
            wav_->setChecked(true);
            break;
        case device::OutputKind::None:
            none_->setChecked(true);
            break;
    }

    // The overrides are only described here; the controls keep showing the profile's values, so OK
    // does not store an environment value as the user's choice.
    const OutputOverrides overrides = OverridesFromEnvironment();
    QStringList notes;
    if (!overrides.output.empty()) {
        notes << QStringLiteral(
                     "MPU401_OUTPUT is set to \"%1\" in the environment: it is used "
                     "instead of the output chosen here.")
                     .arg(FromLocal(overrides.output));
    }
    if (!overrides.soundFont.empty()) {
        notes << QStringLiteral(
                     "MPU401_SOUNDFONT is set to \"%1\" in the environment: it is used "
                     "instead of the SoundFont chosen here.")
                     .arg(FromLocal(overrides.soundFont));
    }
    if (const QString audio = AudioOverridesText(overrides); !audio.isEmpty()) {
        notes << QStringLiteral(
                     "%1 in the environment: used instead of the synthesizer's audio settings "
                     "chosen here.")
                     .arg(audio);
    }
    // Added only when at least one variable is set, so that an empty list still means there is
    // nothing to show and the label stays hidden.
    if (!notes.isEmpty()) {
        notes << QStringLiteral("Your choice is kept for when Quenbry starts without them.");
    }
    environment_->setText(notes.join(QLatin1Char(' ')));
    environment_->setVisible(!notes.isEmpty());
    UpdateEnabled();
}

// Keeps row i of the list equal to listed_[i], which Chosen relies on; sorting or filtering the
// widget alone would select the wrong port. When the stored port is not offered now, no row is
// made current here.
void MidiOutputDialog::ListPorts(const device::OutputChoice& current) {
    listed_ = device::ListMidiOutputPorts();
    ports_->clear();
    for (const device::MidiPort& port : listed_) {
        auto* item = new QListWidgetItem(PortText(port), ports_);
        // A stored choice without an api matches by name alone. If two ports then share the name,
        // one under ALSA and one under JACK, the later one in the list ends up current.
        if (current.kind == device::OutputKind::Port && port.name == current.port &&
            (current.portApi.empty() || current.portApi == port.api)) {
            ports_->setCurrentItem(item);
        }
    }
    if (listed_.empty()) {
        auto* item = new QListWidgetItem(QStringLiteral("(no MIDI output port found)"), ports_);
        // The placeholder has no port behind it, so it can be neither selected nor clicked;
        // listed_ stays empty and Chosen would refuse its row 0 as well.
        item->setFlags(Qt::NoItemFlags);
    }
}

void MidiOutputDialog::ChooseSoundFont() {
    // Browsing starts in the folder of the SoundFont now in the field.
    const QString chosen = ChooseFile(
        this, QStringLiteral("Choose a SoundFont"), QFileInfo(soundFont_->text()).absolutePath(),
        QStringLiteral("SoundFonts (*.sf2 *.sf3 *.dls *.SF2 *.SF3 *.DLS);;All files (*)"),
        QFileDialog::AcceptOpen);
    if (chosen.isEmpty()) return;
    soundFont_->setText(chosen);
    synth_->setChecked(true);
}

void MidiOutputDialog::ChooseWavFile() {
    // Only the field is filled here; nothing is applied until OK.
    const QString chosen = ChooseFile(this, QStringLiteral("Write the music to"), wavPath_->text(),
                                      QStringLiteral("WAV files (*.wav *.WAV);;All files (*)"),
                                      QFileDialog::AcceptSave);
    if (chosen.isEmpty()) return;
    wavPath_->setText(chosen);
    wav_->setChecked(true);
}

// Works from the radio buttons alone, so it may be called at any time. With WAV checked, for
// example, the SoundFont and the file path are editable while the audio group and the port list
// are greyed.
void MidiOutputDialog::UpdateEnabled() {
    // The SoundFont serves the WAV file too.
    soundFont_->setEnabled(synth_->isChecked() || wav_->isChecked());
    // Copies the state just set on the field, so this line has to come after it.
    chooseSoundFont_->setEnabled(soundFont_->isEnabled());
    // A WAV file is written through no audio driver.
    audio_->setEnabled(synth_->isChecked());
    ports_->setEnabled(port_->isChecked());
    wavPath_->setEnabled(wav_->isChecked());
    chooseWav_->setEnabled(wav_->isChecked());
}

void MidiOutputDialog::ShowStatus(const std::string& failure) {
    status_->setText(failure.empty()
                         ? QString()
                         : QStringLiteral("The MIDI output could not be opened; Quenbry plays "
                                          "nothing until another one is chosen.\n%1")
                               .arg(FromLocal(failure)));
    status_->setVisible(!failure.empty());
}

// Sets only the fields that belong to the checked kind; the others keep what the caller passed in.
// On false both outputs may already be partly written, so the caller must discard them.
bool MidiOutputDialog::Chosen(device::OutputChoice& choice, std::string& soundFont) {
    const std::string font = ToLocal(soundFont_->text().trimmed());
    // The default path is stored as empty, so the setting follows the default instead of pinning
    // today's path. A field the user has cleared gives the same empty value.
    soundFont = font == device::DefaultSoundFont() ? std::string() : font;
    if (synth_->isChecked()) {
        choice.kind = device::OutputKind::Synth;
    } else if (port_->isChecked()) {
        const int row = ports_->currentRow();
        // The row is -1 when none is current. With three ports, rows 0 to 2 pass; with none, the
        // placeholder's row 0 fails because the size is 0.
        if (row < 0 || row >= static_cast<int>(listed_.size())) {
            ShowStatus("Choose one of the MIDI ports in the list.");
            return false;
        }
        choice.kind = device::OutputKind::Port;
        choice.port = listed_[static_cast<size_t>(row)].name;
        // The api is kept beside the name because ALSA and JACK may offer ports of the same name.
        choice.portApi = listed_[static_cast<size_t>(row)].api;
    } else if (wav_->isChecked()) {
        choice.kind = device::OutputKind::Wav;
        choice.wavPath = ToLocal(wavPath_->text().trimmed());
        if (choice.wavPath.empty()) {
            ShowStatus("Choose the WAV file to write.");
            return false;
        }
    } else {
        choice.kind = device::OutputKind::None;
    }
    return true;
}

// Each step that fails returns before the dialog closes: an incomplete choice stores nothing, and
// a failed store leaves the running output untouched. Without a profile or an output switch, that
// step is skipped.
void MidiOutputDialog::accept() {
    OutputSettings settings;
    if (!Chosen(settings.choice, settings.soundFont)) return;
    settings.audio = audio_->Chosen();
    if (state_.profile != nullptr && !WriteOutputSettings(*state_.profile, settings)) {
        ShowStatus("The path is too long to be kept in the settings (at most 255 characters).");
        return;
    }
    if (state_.outputs != nullptr) {
        // Starts from the switch's current options, so whatever the dialog does not cover can be
        // carried over, and reads the environment again for the overrides.
        const device::DeviceOptions options =
            OptionsFor(state_.outputs->Options(), settings, OverridesFromEnvironment());
        // The choice is already in the profile at this point, so a failed reopen followed by
        // Cancel still leaves it stored.
        if (!state_.outputs->Reopen(options)) {
            ShowStatus(state_.outputs->Failure());
            return;
        }
    }
    // The base class call closes the dialog with the Accepted result; an unqualified accept()
    // would call this method again.
    QDialog::accept();
}

}  // namespace shell

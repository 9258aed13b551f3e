/*
 * Lets the user tick the MIDI sources to connect and choose how their notes are played. The
 * constructor builds the widgets from the state's settings, then starts a search for sources that
 * a timer polls, so the dialog is usable while the search runs. An answer, or the time limit, ends
 * the polling and fills the list through ShowListing. Nothing reaches the state until OK, which
 * stores the settings first and then applies the routing and the connections from them.
 */
#include "shell/dialogs/midi_input_dialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <algorithm>

#include "inputs/midi_input.h"
#include "panel/window_id.h"
#include "shell/app_state.h"
#include "shell/dialog_ids.h"
#include "shell/dialogs/dialog_frame.h"
#include "shell/help/help_system.h"
#include "shell/midi_input_settings.h"
#include "shell/settings_profile.h"

namespace shell {

namespace {

constexpr int LISTING_POLL_MS = 20;
// One limit for all dialogs of this kind, changeable through SetListingLimit. It is read at every
// poll, so a change also affects a dialog that is already waiting.
std::chrono::milliseconds listingLimit{3000};

template <class T>
T* Named(T* widget, int id) {
    panel::SetWindowId(widget, id);
    return widget;
}

// Every name other than "jack" is shown as ALSA.
QString ApiText(const std::string& api) {
    return api == "jack" ? QStringLiteral("JACK") : QStringLiteral("ALSA");
}

// "Virtual Keyboard:out (JACK)".
QString SourceRowText(const inputs::MidiSource& source, bool present) {
    QString text = QString::fromStdString(source.name) + QStringLiteral(" (") +
                   ApiText(source.api) + QStringLiteral(")");
    // A chosen source that was not found reads, for example, "Keys:out (ALSA) - not there now".
    if (!present) text += QStringLiteral(" - not there now");
    return text;
}

}  // namespace

void MidiInputDialog::SetListingLimit(std::chrono::milliseconds limit) {
    listingLimit = limit;
}

MidiInputDialog::MidiInputDialog(QWidget* owner, AppState& state) : QDialog(owner), state_(state) {
    panel::SetWindowId(this, IDD_MIDI_INPUT);
    SetDialogFrame(*this, CloseButton::With);
    setWindowTitle(QStringLiteral("MIDI Input"));
    // Build comes before the polling, since LookAtListing writes to the list and the status label
    // made there.
    Build();
    listing_ = inputs::SourceListing::Start();
    listingPoll_.setInterval(LISTING_POLL_MS);
    connect(&listingPoll_, &QTimer::timeout, this, [this] { LookAtListing(); });
    listingPoll_.start();
}

void MidiInputDialog::Build() {
    auto* layout = new QVBoxLayout(this);
    port_ = Named(new QLabel(this), IDC_INPUT_PORT);
    port_->setWordWrap(true);
    if (state_.midiInput != nullptr) {
        port_->setText(QStringLiteral("Other programs and MIDI keyboards play through the port %1 "
                                      "(%2). Tick the sources to connect to it:")
                           .arg(QString::fromStdString(state_.midiInput->PortName()),
                                ApiText(state_.midiInput->Api())));
    } else {
        port_->setText(
            QStringLiteral("There is no MIDI input: neither a JACK server nor the ALSA "
                           "sequencer runs. The sources ticked are kept for a start "
                           "that finds one."));
    }
    layout->addWidget(port_);

    sources_ = Named(new QListWidget(this), IDC_INPUT_SOURCE_LIST);
    sources_->setMinimumHeight(110);
    // A placeholder with no entry in rows_. ShowListing clears it, and until then accept does not
    // read the list.
    sources_->addItem(QStringLiteral("(looking for the MIDI sources...)"));
    layout->addWidget(sources_);

    auto* group = new QButtonGroup(this);
    ownChannel_ =
        Named(new QRadioButton(QStringLiteral("Play on the keyboard's &own channel"), this),
              IDC_INPUT_OWN_CHANNEL);
    playChannel_ =
        Named(new QRadioButton(QStringLiteral("Play on the &Ch: channel of the window"), this),
              IDC_INPUT_PLAY_CHANNEL);
    group->addButton(ownChannel_);
    group->addButton(playChannel_);
    layout->addWidget(ownChannel_);
    layout->addWidget(playChannel_);
    systemExclusive_ =
        Named(new QCheckBox(QStringLiteral("Pass &system exclusive on to the MIDI output"), this),
              IDC_INPUT_SYSTEM_EXCLUSIVE);
    layout->addWidget(systemExclusive_);
    const MidiInputSettings& settings = state_.midiInputSettings;
    (settings.onPlayChannel ? playChannel_ : ownChannel_)->setChecked(true);
    systemExclusive_->setChecked(settings.passSystemExclusive);

    status_ = Named(new QLabel(this), IDC_INPUT_STATUS);
    status_->setWordWrap(true);
    // Takes no room until LookAtListing has a failure to report.
    status_->hide();
    layout->addWidget(status_);

    auto* buttons = new QDialogButtonBox(
        QDialogButtonBox::Ok | QDialogButtonBox::Cancel | QDialogButtonBox::Help, this);
    panel::SetWindowId(buttons->button(QDialogButtonBox::Ok), DID_OK);
    panel::SetWindowId(buttons->button(QDialogButtonBox::Cancel), DID_CANCEL);
    panel::SetWindowId(buttons->button(QDialogButtonBox::Help), IDC_INPUT_HELP);
    layout->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &MidiInputDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &MidiInputDialog::reject);
    connect(buttons, &QDialogButtonBox::helpRequested, this, [this] {
        if (state_.help != nullptr) state_.help->ExtendedHelp(this);
    });
    // The width is fixed at 480 pixels to begin with, and the height follows the contents.
    resize(480, sizeHint().height());
}

// Runs on each timer tick and ends in one of three ways: the result is shown, the wait goes on, or
// the limit is reached and the list is filled without a result.
void MidiInputDialog::LookAtListing() {
    if (std::optional<std::vector<inputs::MidiSource>> found = listing_->Result()) {
        listingPoll_.stop();
        ShowListing(*found);
        return;
    }
    // Counts ticks rather than real time: at 20 ms each, a limit of 3000 is reached on the 150th
    // tick without a result. Late ticks make the actual wait longer.
    listingWaitedMs_ += LISTING_POLL_MS;
    if (listingWaitedMs_ < listingLimit.count()) return;
    listingPoll_.stop();
    // With nothing found, every chosen source is listed as not there and stays ticked, so OK keeps
    // the choice unless the user unticks something.
    ShowListing({});
    status_->setText(
        QStringLiteral("The MIDI system did not answer: only the sources already "
                       "chosen are listed."));
    status_->show();
}

// The sources found, then those chosen before that are not there now, each ticked when chosen.
void MidiInputDialog::ShowListing(const std::vector<inputs::MidiSource>& found) {
    const std::vector<inputs::MidiSource>& chosen = state_.midiInputSettings.sources;
    sources_->clear();
    rows_.clear();
    // Adds to the widget and to rows_ together, so that row i of the list is rows_[i]. accept
    // relies on this, so the list must not be sorted or reordered on its own.
    auto addRow = [this, &chosen](const inputs::MidiSource& source, bool present) {
        // Passing the list as parent appends the item to it.
        auto* item = new QListWidgetItem(SourceRowText(source, present), sources_);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        const bool ticked = std::find(chosen.begin(), chosen.end(), source) != chosen.end();
        item->setCheckState(ticked ? Qt::Checked : Qt::Unchecked);
        rows_.push_back(source);
    };
    for (const inputs::MidiSource& source : found) addRow(source, true);
    for (const inputs::MidiSource& source : chosen) {
        // Skips what the first loop has listed. With A and B found and B and C chosen, the rows
        // are A unticked, B ticked, and C ticked but marked as not there.
        if (std::find(found.begin(), found.end(), source) == found.end()) addRow(source, false);
    }
    // This row is not in rows_, so accept, which counts by rows_, never takes it for a source.
    if (rows_.empty()) sources_->addItem(QStringLiteral("(no MIDI source found)"));
    listed_ = true;
}

void MidiInputDialog::accept() {
    // Works on a copy, so the state changes in one step once all the choices are read.
    MidiInputSettings settings = state_.midiInputSettings;
    // Until the list is there the choice of sources stays as it was.
    if (listed_) {
        settings.sources.clear();
        for (int row = 0; row < static_cast<int>(rows_.size()); ++row) {
            // Rows are taken from the top until the maximum is reached; ticked rows after that are
            // left out. Sources that are present come first, so they win over absent ones.
            if (sources_->item(row)->checkState() == Qt::Checked &&
                static_cast<int>(settings.sources.size()) < MIDI_INPUT_SOURCES_MAX)
                settings.sources.push_back(rows_[static_cast<size_t>(row)]);
        }
    }
    settings.onPlayChannel = playChannel_->isChecked();
    settings.passSystemExclusive = systemExclusive_->isChecked();
    // Must come before the two calls below, which get only the state and so find the new choice
    // there. Without a profile the choice still holds for this run.
    state_.midiInputSettings = settings;
    if (state_.profile != nullptr) WriteMidiInputSettings(*state_.profile, settings);
    ApplyMidiInputRouting(state_);
    ConnectMidiInputSources(state_);
    // OK may be pressed while the search is still running; without this the timer would go on
    // polling after the dialog has closed.
    listingPoll_.stop();
    QDialog::accept();
}

}  // namespace shell

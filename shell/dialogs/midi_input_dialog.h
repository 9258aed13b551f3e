// Options > MIDI Input...: which of the system's MIDI sources play through the window's MIDI
// input, listed afresh each time the dialog opens (off the window's thread: a server that does
// not answer leaves the list saying so, never a frozen window), and whether their notes play on
// their own channel or on the Ch: spin button's, and whether their system exclusive goes on to
// the device. OK keeps the choice in the profile and connects the ticked sources at once; a ticked
// source that is not there now stays in the list and in the profile, and is connected at the next
// start that finds it. Main thread only.
#pragma once

#include <QDialog>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

#include "inputs/midi_sources.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QRadioButton;

namespace shell {

struct AppState;

class MidiInputDialog : public QDialog {
    Q_OBJECT
  public:
    // How long the dialog waits for the list of sources: 3 s unless set (a test on a loaded
    // machine gives it longer; a server that answers at all answers in milliseconds).
    static void SetListingLimit(std::chrono::milliseconds limit);

    MidiInputDialog(QWidget* owner, AppState& state);

    QLabel* PortLabel() const { return port_; }
    QListWidget* SourceList() const { return sources_; }
    QRadioButton* OwnChannelButton() const { return ownChannel_; }
    QRadioButton* PlayChannelButton() const { return playChannel_; }
    QCheckBox* SystemExclusiveBox() const { return systemExclusive_; }
    QLabel* StatusLabel() const { return status_; }
    // True once the list shows what the system answered (or that it did not).
    bool Listed() const { return listed_; }
    // The source each row of the list stands for.
    const std::vector<inputs::MidiSource>& ListedSources() const { return rows_; }

    // OK: keeps and applies the choice.
    void accept() override;

  private:
    void Build();
    void ShowListing(const std::vector<inputs::MidiSource>& found);
    void LookAtListing();

    AppState& state_;
    QLabel* port_ = nullptr;
    QListWidget* sources_ = nullptr;
    QRadioButton* ownChannel_ = nullptr;
    QRadioButton* playChannel_ = nullptr;
    QCheckBox* systemExclusive_ = nullptr;
    QLabel* status_ = nullptr;
    std::shared_ptr<inputs::SourceListing> listing_;
    QTimer listingPoll_;
    int listingWaitedMs_ = 0;
    bool listed_ = false;
    std::vector<inputs::MidiSource> rows_;
};

}  // namespace shell

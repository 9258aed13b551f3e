/*
 * Shows seven bits of the sequencer's filter word as check boxes and writes them back on OK. One
 * table gives each box its id, text, bit and place, and the index into it is shared by the widgets
 * and the array of checked states. The constructor reads the word to set the boxes; OK reads it
 * again, merges the boxes into it and stores the result in the sequencer and the profile.
 */
#include "shell/dialogs/filters_dialog.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QPushButton>

#include "sequencer/playback_control.h"
#include "shell/app_state.h"
#include "shell/dialog_ids.h"
#include "shell/help/help_system.h"
#include "shell/settings_profile.h"

namespace shell {

namespace {

constexpr DialogUnitRect FILTERS_FRAME{64, 9, 148, 131};

}  // namespace

// y counts upwards from the bottom, so the first box has the largest: its top edge at 111 + 10 =
// 121 lies 10 units below the top of the 131-unit frame.
const std::array<FilterBox, 7> FILTER_BOXES = {{
    {IDC_FILTER_PROGRAM_CHANGE,
     "Program Change",
     sequencer::FILTER_PROGRAM_CHANGE,
     {9, 111, 126, 10}},
    {IDC_FILTER_FROM_KEYBOARD,
     "From keyboard",
     sequencer::FILTER_PROGRAM_FROM_KEYBOARD,
     {24, 100, 104, 10}},
    {IDC_FILTER_SYSTEM_EXCLUSIVE,
     "System Exclusive",
     sequencer::FILTER_SYSTEM_EXCLUSIVE,
     {9, 87, 126, 10}},
    {IDC_FILTER_KEY_PRESSURE, "Pressure", sequencer::FILTER_KEY_PRESSURE, {9, 74, 126, 10}},
    {IDC_FILTER_CONTROLLER, "Controller", sequencer::FILTER_CONTROLLER, {9, 60, 126, 10}},
    {IDC_FILTER_PITCH_BEND, "Pitch Bend", sequencer::FILTER_PITCH_BEND, {9, 46, 126, 10}},
    {IDC_FILTER_CHANNEL_PRESSURE,
     "Channel Pressure",
     sequencer::FILTER_CHANNEL_PRESSURE,
     {9, 32, 126, 10}},
}};

uint16_t ApplyFilterBoxes(uint16_t flags, const std::array<bool, 7>& checked) {
    for (size_t i = 0; i < FILTER_BOXES.size(); ++i) {
        const uint16_t bit = FILTER_BOXES[i].bit;
        // For a bit of 0x0004 and flags of 0x8005, an unchecked box gives 0x8001 and a checked one
        // leaves 0x8005. The cast is needed because the operators work in int.
        flags = static_cast<uint16_t>(checked[i] ? (flags | bit) : (flags & ~bit));
    }
    return flags;
}

FiltersDialog::FiltersDialog(QWidget* owner, AppState& state)
    // A title bar and no system menu, so no close button either: OK or Cancel ends it (where the
    // window manager adds a close button all the same, it cancels).
    : OptionDialog(owner, CloseButton::Without, IDD_FILTERS, "Filters", FILTERS_FRAME,
                   state.profile, KEY_FILTERS_DIALOG_POS),
      state_(state) {
    // Made before the check boxes, since later siblings lie on top: the other way round the group
    // box would cover them and take their clicks.
    Place(new QGroupBox(this), IDC_FILTER_GROUP, {5, 26, 138, 103});
    const uint16_t flags = CurrentFlags();
    for (size_t i = 0; i < FILTER_BOXES.size(); ++i) {
        const FilterBox& box = FILTER_BOXES[i];
        boxes_[i] = new QCheckBox(QString::fromLatin1(box.text), this);
        Place(boxes_[i], box.id, box.rect);
        boxes_[i]->setChecked((flags & box.bit) != 0);
    }
    QPushButton* ok = AddButton(DID_OK, "OK", {5, 5, 40, 14});
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &FiltersDialog::accept);
    connect(AddButton(DID_CANCEL, "Cancel", {50, 5, 40, 14}), &QPushButton::clicked, this,
            &FiltersDialog::reject);
    connect(AddButton(IDC_FILTERS_HELP, "Help", {97, 5, 40, 14}), &QPushButton::clicked, this,
            [this] {
                if (state_.help != nullptr) state_.help->ExtendedHelp(this);
            });
    boxes_[0]->setFocus();
}

uint16_t FiltersDialog::CurrentFlags() const {
    return state_.sequencer != nullptr ? sequencer::FilterFlags(*state_.sequencer).load() : 0;
}

void FiltersDialog::accept() {
    // The word is read again below, not kept from the constructor, so a change to its other bits
    // while the dialog was open is not undone.
    std::array<bool, 7> checked{};
    for (size_t i = 0; i < boxes_.size(); ++i) checked[i] = boxes_[i]->isChecked();
    // One store, so a running playback sees the old set or the new one and nothing in between.
    const uint16_t flags = ApplyFilterBoxes(CurrentFlags(), checked);
    if (state_.sequencer != nullptr) sequencer::FilterFlags(*state_.sequencer).store(flags);
    if (profile_ != nullptr) profile_->WriteFilter(flags);
    StopTracking();
    QDialog::accept();
}

void FiltersDialog::reject() {
    StopTracking();
    QDialog::reject();
}

}  // namespace shell

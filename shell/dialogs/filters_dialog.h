// The Filters dialog (1404): seven check boxes for the kinds of message withheld from the
// MPU-401. OK sets their bits of FilterFlags (the nine other bits stay) and stores "Filter";
// Cancel changes nothing. Every move of the dialog while it is open is saved in "FWPos".
#pragma once

#include <array>
#include <cstdint>

#include "shell/dialogs/option_dialog.h"

class QCheckBox;

namespace shell {

struct AppState;

struct FilterBox {
    int id;
    const char* text;
    uint16_t bit;
    DialogUnitRect rect;
};

// In template order, which is also the tab order and the order the bits are set in.
extern const std::array<FilterBox, 7> FILTER_BOXES;

// flags with the seven boxes' bits as checked[i] says; every other bit as it was.
uint16_t ApplyFilterBoxes(uint16_t flags, const std::array<bool, 7>& checked);

class FiltersDialog : public OptionDialog {
    Q_OBJECT
  public:
    FiltersDialog(QWidget* owner, AppState& state);

    QCheckBox* Box(int index) const { return boxes_[static_cast<size_t>(index)]; }

    void accept() override;  // OK, or Enter
    void reject() override;  // Cancel, or Esc

  private:
    uint16_t CurrentFlags() const;

    AppState& state_;
    std::array<QCheckBox*, 7> boxes_{};
};

}  // namespace shell

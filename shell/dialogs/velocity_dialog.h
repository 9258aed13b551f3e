// The Velocity dialog (1400): a slider 0..127 that sets the velocity of the notes played with
// the mouse. Ok stores it in "Velo"; Cancel keeps the old value. Every move of the dialog while it
// is open is saved in "VWPos".
#pragma once

#include "shell/dialogs/option_dialog.h"

class QLabel;
class QSlider;

namespace shell {

struct AppState;

class VelocityDialog : public OptionDialog {
    Q_OBJECT
  public:
    VelocityDialog(QWidget* owner, AppState& state);

    QSlider* Slider() const { return slider_; }
    QLabel* Value() const { return value_; }

    void accept() override;  // Ok, or Enter
    void reject() override;  // Cancel, Esc, or the title bar's close

  private:
    void AddSlider();

    AppState& state_;
    QSlider* slider_ = nullptr;
    QLabel* value_ = nullptr;
};

}  // namespace shell

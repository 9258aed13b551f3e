/*
 * Lets the user pick a velocity with a slider, two arrow buttons and a number beside them, and
 * passes the result to the shared state and the profile. The constructor builds the controls
 * before it loads the current velocity into the slider. Every change of the slider, by the arrows
 * too, reaches the number through valueChanged. The velocity is stored only in accept, and both
 * ways of closing end the position tracking first.
 */
#include "shell/dialogs/velocity_dialog.h"

#include <QFontMetrics>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>
#include <cstdint>

#include "panel/window_id.h"
#include "shell/app_state.h"
#include "shell/dialog_ids.h"
#include "shell/help/help_system.h"
#include "shell/settings_profile.h"

namespace shell {

namespace {

constexpr DialogUnitRect VELOCITY_FRAME{46, 65, 179, 54};
constexpr DialogUnitRect SLIDER_RECT{2, 28, 176, 16};
constexpr int VELOCITY_MAX = 127;

}  // namespace

VelocityDialog::VelocityDialog(QWidget* owner, AppState& state)
    : OptionDialog(owner, CloseButton::With, IDD_VELOCITY, "Key Velocity", VELOCITY_FRAME,
                   state.profile, KEY_VELOCITY_DIALOG_POS),
      state_(state) {
    // Must run first: it creates slider_ and value_ and sets the range. Under Qt's default maximum
    // of 99, a stored 120 would be cut to 99.
    AddSlider();
    QPushButton* ok = AddButton(DID_OK, "Ok", {10, 4, 40, 14});
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &VelocityDialog::accept);
    connect(AddButton(DID_CANCEL, "Cancel", {70, 4, 40, 14}), &QPushButton::clicked, this,
            &VelocityDialog::reject);
    connect(AddButton(IDC_VELOCITY_HELP, "Help", {129, 4, 40, 14}), &QPushButton::clicked, this,
            [this] {
                if (state_.help != nullptr) state_.help->ExtendedHelp(this);
            });
    // The arm shows the low 16 bits of the setting, as the slider takes it; a hand-edited value
    // beyond the scale rests at its end.
    slider_->setValue(static_cast<uint16_t>(state_.velocity & 0xFFFF));
    // valueChanged is not emitted when the slider already stands at 0, so without this line a
    // stored 0 would leave the number empty.
    value_->setNum(slider_->value());
}

void VelocityDialog::AddSlider() {
    // The slider's arrow buttons sit at its left end, inside the control's rectangle.
    auto* area = new QWidget(this);
    Place(area, 0, SLIDER_RECT);
    const int side = area->height();
    const Qt::ArrowType arrows[] = {Qt::LeftArrow, Qt::RightArrow};
    const QAbstractSlider::SliderAction steps[] = {QAbstractSlider::SliderSingleStepSub,
                                                   QAbstractSlider::SliderSingleStepAdd};
    slider_ = new QSlider(Qt::Horizontal, area);
    // The number the arm stands at, right of the shaft, wide enough for the largest one.
    value_ = new QLabel(area);
    panel::SetWindowId(value_, IDC_VELOCITY_VALUE);
    value_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    const int valueWidth = QFontMetrics(value_->font()).horizontalAdvance(QStringLiteral("0000"));
    value_->setGeometry(area->width() - valueWidth, 0, valueWidth, side);
    connect(slider_, &QSlider::valueChanged, value_, [this](int value) { value_->setNum(value); });
    for (int i = 0; i < 2; ++i) {
        auto* button = new QToolButton(area);
        button->setArrowType(arrows[i]);
        button->setAutoRepeat(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setGeometry(i * side, 0, side, side);
        const QAbstractSlider::SliderAction step = steps[i];
        // With auto-repeat on, clicked comes again and again while the button is held;
        // triggerAction keeps the steps within the range.
        connect(button, &QToolButton::clicked, slider_,
                [this, step] { slider_->triggerAction(step); });
    }
    panel::SetWindowId(slider_, IDC_VELOCITY_SLIDER);
    slider_->setGeometry(2 * side, 0, area->width() - 2 * side - valueWidth, side);
    slider_->setRange(0, VELOCITY_MAX);
    slider_->setSingleStep(1);
    slider_->setPageStep(8);
}

void VelocityDialog::accept() {
    state_.velocity = slider_->value();
    // Without a profile the new velocity lasts only in the shared state.
    if (profile_ != nullptr) profile_->WriteVelocity(state_.velocity);
    StopTracking();
    QDialog::accept();
}

// Leaves the velocity alone, but positions already saved while the dialog was moved stay saved.
void VelocityDialog::reject() {
    StopTracking();
    QDialog::reject();
}

}  // namespace shell

/*
 * Lets the user pick the synthesizer's audio driver, buffer and sample rate, and states the
 * latency that results. Each combo box shows a text but carries the real setting as its item data;
 * Show finds items by that data and Chosen reads it back, so the wording can change without
 * touching the settings. A change of period, count or rate goes through ShowLatency, which reads
 * the widgets through Chosen again, so the widgets are the only store of the choice.
 */
#include "shell/dialogs/audio_settings_group.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QSpinBox>
#include <string>

#include "outputs/audio_drivers.h"
#include "panel/window_id.h"
#include "shell/dialog_ids.h"

namespace shell {

namespace {

// Returns the widget it was given, so that creating it, giving it its id and storing it fit in one
// expression.
template <class T>
T* Named(T* widget, int id) {
    panel::SetWindowId(widget, id);
    return widget;
}

QString FramesText(int frames) {
    return QStringLiteral("%1 frames").arg(frames);
}

// A rate of 0 stands for automatic, both here and as item data.
QString RateText(int rate) {
    return rate == 0 ? QStringLiteral("Automatic (the sound server's)")
                     : QStringLiteral("%1 Hz").arg(rate);
}

// In the latency line: an automatic rate is counted as the usual one.
QString RateInLatency(int rate) {
    return rate == 0
               ? QStringLiteral("%1 Hz, the usual server rate").arg(device::AUTOMATIC_SAMPLE_RATE)
               : RateText(rate);
}

// Selects the item that holds value, first adding it in order when the list lacks it.
void SelectNumber(QComboBox& box, int value, const QString& text) {
    // Matches the number held as data, not the text. An added item stays in the box, so a later
    // call with the same value finds it.
    int index = box.findData(value);
    if (index < 0) {
        // Counts on the items being in ascending order. With 256, 512 and 1024 in the box, 700
        // stops at index 2 and goes in before 1024; a value above them all goes to the end.
        index = 0;
        while (index < box.count() && box.itemData(index).toInt() < value) ++index;
        box.insertItem(index, text, value);
    }
    box.setCurrentIndex(index);
}

}  // namespace

QString LatencyText(const device::AudioSettings& settings) {
    // One decimal place, so 10.67 becomes "10.7 ms".
    return QStringLiteral("%1 ms").arg(device::BufferMilliseconds(settings), 0, 'f', 1);
}

AudioSettingsGroup::AudioSettingsGroup(QWidget* parent)
    : QGroupBox(QStringLiteral("Synthesizer audio"), parent) {
    panel::SetWindowId(this, IDC_OUTPUT_AUDIO_GROUP);
    auto* grid = new QGridLayout(this);

    driver_ = Named(new QComboBox(this), IDC_OUTPUT_AUDIO_DRIVER);
    // Added ahead of the named drivers, so it is the first choice in the list.
    driver_->addItem(QString::fromStdString(device::AudioDriverLabel("auto")),
                     QStringLiteral("auto"));
    for (const std::string& name : device::AudioDriverNames()) {
        driver_->addItem(QString::fromStdString(device::AudioDriverLabel(name)),
                         QString::fromStdString(name));
    }
    auto* driverLabel = new QLabel(QStringLiteral("Audio &driver:"), this);
    driverLabel->setBuddy(driver_);
    grid->addWidget(driverLabel, 0, 0);
    grid->addWidget(driver_, 0, 1, 1, 3);

    period_ = Named(new QComboBox(this), IDC_OUTPUT_AUDIO_PERIOD);
    for (const int frames : device::OFFERED_PERIOD_FRAMES)
        period_->addItem(FramesText(frames), frames);
    periods_ = Named(new QSpinBox(this), IDC_OUTPUT_AUDIO_PERIODS);
    // The spin box clamps to this range, so a count outside it given to Show comes back from
    // Chosen as the nearest bound.
    periods_->setRange(device::MIN_PERIODS, device::MAX_PERIODS);
    periods_->setSuffix(QStringLiteral(" periods"));
    auto* bufferLabel = new QLabel(QStringLiteral("B&uffer:"), this);
    bufferLabel->setBuddy(period_);
    grid->addWidget(bufferLabel, 1, 0);
    grid->addWidget(period_, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("\u00D7"), this), 1, 2);
    grid->addWidget(periods_, 1, 3);

    rate_ = Named(new QComboBox(this), IDC_OUTPUT_AUDIO_RATE);
    // Automatic goes first because its data, 0, is the smallest, which keeps the order
    // SelectNumber needs.
    rate_->addItem(RateText(0), 0);
    for (const int rate : device::OFFERED_SAMPLE_RATES) rate_->addItem(RateText(rate), rate);
    auto* rateLabel = new QLabel(QStringLiteral("Sample &rate:"), this);
    rateLabel->setBuddy(rate_);
    grid->addWidget(rateLabel, 2, 0);
    grid->addWidget(rate_, 2, 1);

    latency_ = Named(new QLabel(this), IDC_OUTPUT_AUDIO_LATENCY);
    latency_->setWordWrap(true);
    grid->addWidget(latency_, 3, 0, 1, 4);
    grid->setColumnStretch(1, 1);
    grid->setColumnStretch(3, 1);

    // Connected only now that all the widgets exist. Adding the first item to a combo box already
    // changes its index, and ShowLatency would then use pointers that are still null.
    connect(period_, &QComboBox::currentIndexChanged, this, [this] { ShowLatency(); });
    connect(periods_, &QSpinBox::valueChanged, this, [this] { ShowLatency(); });
    connect(rate_, &QComboBox::currentIndexChanged, this, [this] { ShowLatency(); });
    // Gives every box a valid choice before the owner shows the stored settings.
    Show(device::AudioSettings{});
}

void AudioSettingsGroup::Show(const device::AudioSettings& settings) {
    const QString driver = QString::fromStdString(settings.driver);
    int index = driver_->findData(driver);
    if (index < 0) {
        // Names have no numeric order, so an unlisted driver goes to the end and is selected
        // there.
        driver_->addItem(QString::fromStdString(device::AudioDriverLabel(settings.driver)), driver);
        index = driver_->count() - 1;
    }
    driver_->setCurrentIndex(index);
    SelectNumber(*period_, settings.periodFrames, FramesText(settings.periodFrames));
    periods_->setValue(settings.periods);
    SelectNumber(*rate_, settings.sampleRate, RateText(settings.sampleRate));
    // Needed even with the connections above: they fire only on a change, so settings equal to
    // those already selected would leave the label empty the first time.
    ShowLatency();
}

device::AudioSettings AudioSettingsGroup::Chosen() const {
    device::AudioSettings settings;
    settings.driver = driver_->currentData().toString().toStdString();
    settings.periodFrames = period_->currentData().toInt();
    settings.periods = periods_->value();
    settings.sampleRate = rate_->currentData().toInt();
    return settings;
}

void AudioSettingsGroup::ShowLatency() {
    const device::AudioSettings settings = Chosen();
    // Each arg call fills the lowest marker left, and the last one fills %3 and %4 together. Two
    // periods of 256 frames at 48000 Hz put "2 × 256 frames at 48000 Hz" in the brackets.
    latency_->setText(
        QStringLiteral("Latency of the buffer: %1 (%2 \u00D7 %3 at %4), plus the "
                       "sound server's own: a few ms more on a PipeWire or "
                       "PulseAudio desktop.")
            .arg(LatencyText(settings))
            .arg(settings.periods)
            .arg(FramesText(settings.periodFrames), RateInLatency(settings.sampleRate)));
}

}  // namespace shell

// The synthesizer's audio settings in the MIDI Output dialog: the audio driver, the buffer as a
// period size and a count of periods with the latency it gives (shown again at every change),
// and the sample rate. Only what device/audio_settings.h offers can be chosen; a stored value
// that it does not offer but accepts is shown as one more choice. Main thread only.
#pragma once

#include <QGroupBox>
#include <QString>

#include "device/audio_settings.h"

class QComboBox;
class QLabel;
class QSpinBox;

namespace shell {

class AudioSettingsGroup : public QGroupBox {
    Q_OBJECT
  public:
    explicit AudioSettingsGroup(QWidget* parent);

    void Show(const device::AudioSettings& settings);
    device::AudioSettings Chosen() const;

    QComboBox* DriverBox() const { return driver_; }
    QComboBox* PeriodBox() const { return period_; }  // frames a period
    QSpinBox* PeriodsBox() const { return periods_; }
    QComboBox* RateBox() const { return rate_; }
    QLabel* LatencyLabel() const { return latency_; }

  private:
    void ShowLatency();

    QComboBox* driver_ = nullptr;
    QComboBox* period_ = nullptr;
    QSpinBox* periods_ = nullptr;
    QComboBox* rate_ = nullptr;
    QLabel* latency_ = nullptr;
};

// "10.7 ms", as the dialog states a latency.
QString LatencyText(const device::AudioSettings& settings);

}  // namespace shell

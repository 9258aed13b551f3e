// Options > MIDI Output...: where the MIDI goes. The built-in synthesizer (with its SoundFont, a
// button to choose another .sf2, .sf3 or .dls file, and its audio driver, buffer and sample
// rate), any MIDI output port the system offers now
// (ALSA sequencer and JACK, listed afresh each time the dialog opens), a WAV file, or none. OK
// stores the choice in the profile and applies it at once: a playing song stops and the device is
// opened again on the new output. When that output does not open, the dialog stays open with
// the reason, and the program goes on with no output until another is chosen. MPU401_OUTPUT,
// MPU401_SOUNDFONT and MPU401_AUDIO_*, when set, win over the choice; the dialog says so. Main
// thread only.
#pragma once

#include <QDialog>
#include <string>
#include <vector>

#include "device/output_settings.h"
#include "outputs/offered_outputs.h"

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;

namespace shell {

struct AppState;
class AudioSettingsGroup;

class MidiOutputDialog : public QDialog {
    Q_OBJECT
  public:
    // reason: shown at the top when the output could not be opened (at start-up); empty: the
    // switch's own failure, if any, is shown.
    MidiOutputDialog(QWidget* owner, AppState& state, const std::string& reason = {});

    QRadioButton* SynthButton() const { return synth_; }
    QRadioButton* PortButton() const { return port_; }
    QRadioButton* WavButton() const { return wav_; }
    QRadioButton* NoneButton() const { return none_; }
    QListWidget* PortList() const { return ports_; }
    QLineEdit* SoundFontField() const { return soundFont_; }
    AudioSettingsGroup* AudioGroup() const { return audio_; }
    QLineEdit* WavField() const { return wavPath_; }
    QLabel* StatusLabel() const { return status_; }
    QLabel* EnvironmentLabel() const { return environment_; }
    const std::vector<device::MidiPort>& ListedPorts() const { return listed_; }

    // OK: stores and applies; stays open, showing why, when the chosen output does not open.
    void accept() override;

  private:
    void Build();
    void ShowSettings();
    void ListPorts(const device::OutputChoice& current);
    void ChooseSoundFont();
    void ChooseWavFile();
    void UpdateEnabled();
    void ShowStatus(const std::string& failure);
    // What the controls choose; false (with the reason shown) when it is no full choice.
    bool Chosen(device::OutputChoice& choice, std::string& soundFont);

    AppState& state_;
    QRadioButton* synth_ = nullptr;
    QRadioButton* port_ = nullptr;
    QRadioButton* wav_ = nullptr;
    QRadioButton* none_ = nullptr;
    QLineEdit* soundFont_ = nullptr;
    QPushButton* chooseSoundFont_ = nullptr;
    AudioSettingsGroup* audio_ = nullptr;
    QListWidget* ports_ = nullptr;
    QLineEdit* wavPath_ = nullptr;
    QPushButton* chooseWav_ = nullptr;
    QLabel* environment_ = nullptr;
    QLabel* status_ = nullptr;
    std::vector<device::MidiPort> listed_;
};

// "Quenbry MPU401 out (JACK)": a port as the list shows it.
QString PortText(const device::MidiPort& port);

}  // namespace shell

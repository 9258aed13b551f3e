/*
 * Puts the failed output's name into a fixed text and shows it in a message box without an owner
 * window, unless the Qt platform has no visible screen.
 */
#include "shell/device_failure.h"

#include <QGuiApplication>
#include <QString>

#include "shell/show_message.h"

namespace shell {

std::string DeviceFailureText(const std::string& outputName) {
    return "The MIDI device \"MPU401\" could not be opened: its output \"" + outputName +
           "\" could not be started (the details are on the standard error stream).\n\n"
           "Choose another output with the environment variable MPU401_OUTPUT (synth, wav:PATH, "
           "port, port:NAME or null) and start Quenbry again.";
}

void ReportDeviceFailure(const std::string& outputName) {
    // Qt knows the platform's name only once the QGuiApplication exists, so that has to be created
    // first.
    const QString platform = QGuiApplication::platformName();
    if (platform == QLatin1String("offscreen") || platform == QLatin1String("minimal")) return;
    ShowMessage(nullptr, "Quenbry", DeviceFailureText(outputName));
}

}  // namespace shell

#include "shell/signal_close.h"

#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include "platform/termination_signals.h"

namespace shell {

void CloseOnTerminationSignals(QWidget& window, std::function<void()> stopNow) {
    const int pipe = platform::TerminationSignalPipe();
    if (pipe < 0) return;
    auto* notifier = new QSocketNotifier(pipe, QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window,
                     [pipe, &window, stopNow = std::move(stopNow)] {
                         unsigned char bytes[16];
                         while (::read(pipe, bytes, sizeof bytes) > 0) {
                         }
                         if (stopNow) stopNow();
                         // A dialog's own event loop ends when it is cancelled; the window's close
                         // then ends the program's. Nested dialogs (a message box over a dialog)
                         // are cancelled from the top down.
                         for (int depth = 0; depth < 16; ++depth) {
                             QWidget* modal = QApplication::activeModalWidget();
                             if (modal == nullptr || modal == &window) break;
                             if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                                 dialog->reject();
                             } else {
                                 modal->close();
                             }
                             if (QApplication::activeModalWidget() == modal) modal->hide();
                             if (QApplication::activeModalWidget() == modal) break;
                         }
                         window.close();
                     });
}

}  // namespace shell

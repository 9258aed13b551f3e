// Drives the modal dialogs and message boxes that a command opens while the test waits in it:
// each expected dialog is handled in order, from the event loop of the dialog itself. A dialog
// still open after the limit is rejected and the test fails, so no test hangs in a modal loop.
#pragma once

#include <QDialog>
#include <QObject>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QMessageBox;

namespace commandstest {

struct ShownBox {
    std::string caption;
    std::string text;
    bool warningIcon;
    bool onlyOk;  // one button, OK
};

class ModalDriver : public QObject {
  public:
    ModalDriver();
    ~ModalDriver() override;

    // The next modal dialog of type T that opens is handed to action.
    template <class T>
    void OnNext(std::function<void(T*)> action) {
        Expect([action](QWidget* widget) {
            T* dialog = qobject_cast<T*>(widget);
            if (dialog != nullptr) action(dialog);
            return dialog != nullptr;
        });
    }
    // The next message box is written down and closed with OK.
    void CloseNextBox();

    bool AllHandled() const { return pending_.empty(); }
    const std::vector<ShownBox>& Boxes() const { return boxes_; }

  private:
    void Expect(std::function<bool(QWidget*)> handler);
    void Poll();

    QTimer timer_;
    std::deque<std::function<bool(QWidget*)>> pending_;
    std::chrono::steady_clock::time_point deadline_;
    std::optional<std::chrono::steady_clock::time_point> unexpectedSince_;
    std::vector<ShownBox> boxes_;
};

}  // namespace commandstest

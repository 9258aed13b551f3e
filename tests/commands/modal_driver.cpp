/*
 * A short repeating timer looks at the active modal widget and offers it to the handler at the
 * front of a queue. A handler that accepts the widget is used up; one that refuses it goes back to
 * the front, so the expected order holds. Two clocks limit the waiting: one for an expected dialog
 * that does not appear, one for an open dialog that no handler takes.
 */
#include "tests/commands/modal_driver.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

namespace commandstest {

namespace {

constexpr auto kModalLimit = std::chrono::seconds(5);

}  // namespace

ModalDriver::ModalDriver() {
    connect(&timer_, &QTimer::timeout, this, &ModalDriver::Poll);
    timer_.start(5);
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::CloseNextBox() {
    OnNext<QMessageBox>([this](QMessageBox* box) {
        boxes_.push_back({box->windowTitle().toStdString(), box->text().toStdString(),
                          box->icon() == QMessageBox::Warning,
                          box->buttons().size() == 1 && box->button(QMessageBox::Ok) != nullptr});
        box->button(QMessageBox::Ok)->click();
    });
}

void ModalDriver::Expect(std::function<bool(QWidget*)> handler) {
    // The time limit starts with the first waiting handler; adding more behind it does not extend
    // it.
    if (pending_.empty()) deadline_ = std::chrono::steady_clock::now() + kModalLimit;
    pending_.push_back(std::move(handler));
}

void ModalDriver::Poll() {
    QWidget* modal = QApplication::activeModalWidget();
    const bool open = modal != nullptr && modal->isVisible();
    const auto now = std::chrono::steady_clock::now();
    if (!open) {
        unexpectedSince_.reset();
        if (!pending_.empty() && now > deadline_) {
            pending_.clear();
            ADD_FAILURE() << "an expected dialog did not open in time";
        }
        return;
    }
    if (!pending_.empty()) {
        // Taken off the list first: the handler may open the next dialog and wait in it.
        std::function<bool(QWidget*)> handler = pending_.front();
        pending_.pop_front();
        const auto previousDeadline = deadline_;
        deadline_ = now + kModalLimit;
        if (handler(modal)) return;
        // A refused dialog does not count as progress, so the old deadline returns and the dialog
        // falls through to the check for unexpected ones.
        deadline_ = previousDeadline;
        pending_.push_front(std::move(handler));
    }
    if (!unexpectedSince_) unexpectedSince_ = now;
    if (now - *unexpectedSince_ > kModalLimit) {
        ADD_FAILURE() << "a dialog nobody expected stayed open: "
                      << modal->windowTitle().toStdString();
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        unexpectedSince_.reset();
    }
}

}  // namespace commandstest

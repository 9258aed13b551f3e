// The road of the workers' user messages to the main window: posted from any thread, handled
// later on the main thread one at a time in the order posted (Qt's event queue keeps that order
// for events of one priority to one receiver).
#pragma once

#include <QObject>
#include <functional>

#include "sequencer/user_messages.h"

namespace shell {

class UserMessageMailbox : public QObject {
    Q_OBJECT
  public:
    UserMessageMailbox();
    ~UserMessageMailbox() override;

    // The hook for the sequencer: never blocks, callable from any thread while the mailbox
    // exists, so the mailbox must outlive the sequencer.
    sequencer::PostUserMessage Poster();
    void Post(int message);

    // Main thread. Messages that arrive while no handler is set are dropped.
    void SetHandler(std::function<void(int message)> handler);

  private:
    Q_INVOKABLE void Deliver(int message);

    std::function<void(int)> handler_;
};

}  // namespace shell

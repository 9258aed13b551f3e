#include "shell/user_message_mailbox.h"

#include <QMetaObject>
#include <utility>

namespace shell {

UserMessageMailbox::UserMessageMailbox() = default;

UserMessageMailbox::~UserMessageMailbox() = default;

sequencer::PostUserMessage UserMessageMailbox::Poster() {
    return [this](int message) { Post(message); };
}

// Qt allocates the queued call and copies the message inside its own library. An event we
// allocated here and Qt handed to the main thread would be ordered by Qt's own locks, which
// ThreadSanitizer cannot see, so every event filter that reads the event's type would look racy.
void UserMessageMailbox::Post(int message) {
    QMetaObject::invokeMethod(this, "Deliver", Qt::QueuedConnection, Q_ARG(int, message));
}

void UserMessageMailbox::SetHandler(std::function<void(int message)> handler) {
    handler_ = std::move(handler);
}

void UserMessageMailbox::Deliver(int message) {
    if (handler_) handler_(message);
}

}  // namespace shell

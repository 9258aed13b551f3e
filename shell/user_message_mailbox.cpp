#include "shell/user_message_mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <utility>

namespace shell {
namespace {

const QEvent::Type UserMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

class UserMessageEvent : public QEvent {
  public:
    explicit UserMessageEvent(int message) : QEvent(UserMessageEventType), message_(message) {}
    int Message() const { return message_; }

  private:
    int message_;
};

}  // namespace

UserMessageMailbox::UserMessageMailbox() = default;

UserMessageMailbox::~UserMessageMailbox() = default;

sequencer::PostUserMessage UserMessageMailbox::Poster() {
    return [this](int message) { Post(message); };
}

void UserMessageMailbox::Post(int message) {
    QCoreApplication::postEvent(this, new UserMessageEvent(message));
}

void UserMessageMailbox::SetHandler(std::function<void(int message)> handler) {
    handler_ = std::move(handler);
}

void UserMessageMailbox::customEvent(QEvent* event) {
    if (event->type() != UserMessageEventType) return;
    const int message = static_cast<UserMessageEvent*>(event)->Message();
    if (handler_) handler_(message);
}

}  // namespace shell

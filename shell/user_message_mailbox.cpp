#include "shell/user_message_mailbox.h"

#include <QCoreApplication>
#include <QEvent>
#include <atomic>
#include <utility>

namespace shell {
namespace {

const QEvent::Type UserMessageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

// Posted by a worker, read on the main thread. Qt's event queue orders the two, but inside Qt,
// where ThreadSanitizer cannot see it; the atomic says the same in our own code.
class UserMessageEvent : public QEvent {
  public:
    explicit UserMessageEvent(int message) : QEvent(UserMessageEventType) {
        message_.store(message, std::memory_order_release);
    }
    int Message() const { return message_.load(std::memory_order_acquire); }

  private:
    std::atomic<int> message_{0};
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

#pragma once
// The pick's start reply: one bool from the capture side to the waiting pick. Senders may be
// copied (the capture thread and the frame callback each hold one); the first send wins. When
// every sender is gone without a send, the waiter sees false.

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

namespace morvo::screen_capture {

namespace detail {
struct StartReplyState {
  std::mutex mutex;
  std::condition_variable changed;
  std::optional<bool> value;  // guarded by mutex
  int senders = 0;            // guarded by mutex
};
}  // namespace detail

class StartReplySender {
 public:
  explicit StartReplySender(std::shared_ptr<detail::StartReplyState> state)
      : state_(std::move(state)) {
    std::lock_guard lock(state_->mutex);
    ++state_->senders;
  }
  StartReplySender(const StartReplySender& other) : StartReplySender(other.state_) {}
  StartReplySender(StartReplySender&& other) noexcept : state_(std::move(other.state_)) {}
  StartReplySender& operator=(const StartReplySender&) = delete;
  StartReplySender& operator=(StartReplySender&&) = delete;
  ~StartReplySender() {
    if (!state_) return;
    {
      std::lock_guard lock(state_->mutex);
      --state_->senders;
    }
    state_->changed.notify_all();
  }

  // Gives the reply unless one was given already.
  void send(bool value) {
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->value) state_->value = value;
    }
    state_->changed.notify_all();
  }

 private:
  std::shared_ptr<detail::StartReplyState> state_;
};

class StartReplyReceiver {
 public:
  explicit StartReplyReceiver(std::shared_ptr<detail::StartReplyState> state)
      : state_(std::move(state)) {}
  // Blocks until a reply comes or every sender is gone (false). No time limit: the capture
  // thread bounds it.
  bool wait() {
    std::unique_lock lock(state_->mutex);
    state_->changed.wait(lock,
                         [this] { return state_->value.has_value() || state_->senders == 0; });
    return state_->value.value_or(false);
  }

 private:
  std::shared_ptr<detail::StartReplyState> state_;
};

inline std::pair<StartReplySender, StartReplyReceiver> start_reply_channel() {
  auto state = std::make_shared<detail::StartReplyState>();
  return {StartReplySender(state), StartReplyReceiver(state)};
}

}  // namespace morvo::screen_capture

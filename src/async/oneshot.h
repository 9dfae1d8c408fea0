#pragma once
// A one-shot reply: one value from one sender to one receiver. The sender never waits and can
// tell that the receiver is gone; the receiver learns when the sender went away without
// answering.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "async/detail/park.h"
#include "async/task.h"

namespace morvo::async {

namespace detail {

template <class T>
struct OneshotState : Parking {
  std::optional<T> value;      // guarded by mutex
  bool sender_alive = true;    // guarded by mutex
  bool receiver_alive = true;  // guarded by mutex
};

}  // namespace detail

template <class T>
class OneshotSender;
template <class T>
class OneshotReceiver;
template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot();

template <class T>
class OneshotSender {
 public:
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      drop();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotSender() { drop(); }

  // Delivers the value and uses the sender up. False (value dropped) when the receiver is gone
  // or the value was already sent.
  bool send(T value) {
    if (!state_) return false;
    std::unique_ptr<detail::Completion> waiter;
    bool delivered = false;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      if (state_->receiver_alive) {
        state_->value.emplace(std::move(value));
        delivered = true;
      }
      waiter = state_->waiters.pop_front();
    }
    state_.reset();
    if (waiter) waiter->complete({});
    return delivered;
  }

  // Whether the receiver is gone.
  [[nodiscard]] bool is_closed() const {
    if (!state_) return true;
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}

  void drop() {
    if (!state_) return;
    std::unique_ptr<detail::Completion> waiter;
    {
      std::lock_guard lock(state_->mutex);
      state_->sender_alive = false;
      waiter = state_->waiters.pop_front();
    }
    state_.reset();
    if (waiter) waiter->complete({});
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
class OneshotReceiver {
 public:
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~OneshotReceiver() { close(); }

  // The value, or empty when the sender went away without sending. Cancellable.
  [[nodiscard]] Task<std::optional<T>> recv() {
    auto& state = *state_;
    co_await detail::park(state_,
                          [&state] { return state.value.has_value() || !state.sender_alive; });
    std::lock_guard lock(state.mutex);
    std::optional<T> value = std::move(state.value);
    state.value.reset();
    co_return value;
  }

 private:
  template <class U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> state)
      : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    std::optional<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->value);
    }
    state_.reset();
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

template <class T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(state)};
}

}  // namespace morvo::async

#pragma once
// An unbounded multi-producer, single-consumer channel. Senders never wait: send() queues and
// returns at once from any thread (a plain thread, a real-time callback's hand-off thread, a
// task). The receiver is a task (recv) or polls (try_recv).
//
// - send() returns false when the receiver is gone; the value is dropped.
// - recv() returns the values in send order per sender and an empty optional once every
//   Sender is gone and the queue is drained.
// - Destroying the Receiver releases the values still queued.

#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "async/detail/park.h"
#include "async/task.h"

namespace morvo::async {

namespace detail {

template <class T>
struct ChannelState : Parking {
  std::deque<T> queue;         // guarded by mutex
  std::size_t senders = 1;     // guarded by mutex
  bool receiver_alive = true;  // guarded by mutex
};

}  // namespace detail

template <class T>
class Sender;
template <class T>
class Receiver;
template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel();

// One producer's handle; copy it for more producers. A moved-from Sender must not be used.
template <class T>
class Sender {
 public:
  Sender(const Sender& other) : state_(other.state_) {
    if (state_) {
      std::lock_guard lock(state_->mutex);
      ++state_->senders;
    }
  }
  Sender(Sender&& other) noexcept : state_(std::move(other.state_)) {}
  Sender& operator=(Sender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~Sender() { drop(); }

  // Queues the value; false (value dropped) when the receiver is gone.
  bool send(T value) {
    std::unique_ptr<detail::Completion> waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (!state_->receiver_alive) return false;
      state_->queue.push_back(std::move(value));
      waiter = state_->waiters.pop_front();
    }
    if (waiter) waiter->complete({});
    return true;
  }

  // Whether the receiver is gone (every later send fails).
  [[nodiscard]] bool is_closed() const {
    std::lock_guard lock(state_->mutex);
    return !state_->receiver_alive;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();
  explicit Sender(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void drop() {
    if (!state_) return;
    std::unique_ptr<detail::Completion> waiter;
    {
      std::lock_guard lock(state_->mutex);
      if (--state_->senders == 0) waiter = state_->waiters.pop_front();
    }
    if (waiter) waiter->complete({});
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
class Receiver {
 public:
  Receiver(Receiver&& other) noexcept = default;
  Receiver& operator=(Receiver&& other) noexcept {
    if (this != &other) {
      close();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;
  ~Receiver() { close(); }

  // The next value; empty once all senders are gone and nothing is queued. Cancellable while
  // waiting (no value is lost: a value stays queued until a recv returns it).
  [[nodiscard]] Task<std::optional<T>> recv() {
    auto& state = *state_;
    for (;;) {
      {
        std::lock_guard lock(state.mutex);
        if (!state.queue.empty()) {
          std::optional<T> value(std::move(state.queue.front()));
          state.queue.pop_front();
          co_return value;
        }
        if (state.senders == 0) co_return std::nullopt;
      }
      co_await detail::park(state_,
                            [&state] { return !state.queue.empty() || state.senders == 0; });
    }
  }

  // Whether every sender is gone and nothing is left to receive.
  [[nodiscard]] bool ended() const {
    std::lock_guard lock(state_->mutex);
    return state_->senders == 0 && state_->queue.empty();
  }

  // The next value if one is queued now.
  [[nodiscard]] std::optional<T> try_recv() {
    std::lock_guard lock(state_->mutex);
    if (state_->queue.empty()) return std::nullopt;
    std::optional<T> value(std::move(state_->queue.front()));
    state_->queue.pop_front();
    return value;
  }

 private:
  template <class U>
  friend std::pair<Sender<U>, Receiver<U>> unbounded_channel();
  explicit Receiver(std::shared_ptr<detail::ChannelState<T>> state) : state_(std::move(state)) {}

  void close() {
    if (!state_) return;
    std::deque<T> dropped;
    {
      std::lock_guard lock(state_->mutex);
      state_->receiver_alive = false;
      dropped.swap(state_->queue);
    }
    state_.reset();
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded_channel() {
  auto state = std::make_shared<detail::ChannelState<T>>();
  return {Sender<T>(state), Receiver<T>(state)};
}

}  // namespace morvo::async

#pragma once
// Parking a coroutine on one of this runtime's own primitives (async mutex, channel, one-shot,
// manual clock): the shared machinery for "wait until another thread wakes me, or until I am
// cancelled".
//
// Every primitive keeps a Parking block (a plain mutex and a queue of waiters) in shared
// ownership. park() checks a condition under the mutex and either completes at once or queues
// the caller. A waker pops a waiter under the mutex and completes it outside the mutex; the
// completion is posted to the waiter's own executor (its strand), never run inline. A
// cancellation (per-operation cancellation slot, as used by with_timeout and asio's awaitable
// operators) removes the waiter if it is still queued and completes it with
// operation_aborted; once popped, a waiter can no longer be cancelled, so a wake-up that hands
// over ownership (the mutex) is never lost.

#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

namespace morvo::async::detail {

// A parked operation's completion handler with its type erased. complete() may be called from
// any thread, once.
class Completion {
 public:
  virtual ~Completion() = default;
  virtual void complete(std::error_code ec) = 0;
};

template <class Handler>
class CompletionFor final : public Completion {
 public:
  explicit CompletionFor(Handler handler) : handler_(std::move(handler)) {}
  void complete(std::error_code ec) override {
    auto executor = asio::get_associated_executor(handler_);
    asio::post(executor, [handler = std::move(handler_), ec]() mutable { std::move(handler)(ec); });
  }

 private:
  Handler handler_;
};

struct Waiter {
  std::unique_ptr<Completion> completion;
  std::int64_t order = 0;
};

// Waiters in ascending `order`, first come first served among equal orders. Guarded by the
// owning Parking's mutex.
class WaitQueue {
 public:
  std::shared_ptr<Waiter> push(std::unique_ptr<Completion> completion, std::int64_t order) {
    auto waiter = std::make_shared<Waiter>(Waiter{std::move(completion), order});
    auto pos = waiters_.end();
    while (pos != waiters_.begin() && (*std::prev(pos))->order > order) --pos;
    waiters_.insert(pos, waiter);
    return waiter;
  }

  [[nodiscard]] bool empty() const { return waiters_.empty(); }
  [[nodiscard]] std::int64_t front_order() const { return waiters_.front()->order; }

  // The first waiter's completion, or null when none waits.
  std::unique_ptr<Completion> pop_front() {
    if (waiters_.empty()) return nullptr;
    auto completion = std::move(waiters_.front()->completion);
    waiters_.pop_front();
    return completion;
  }

  // The waiter's completion when it is still queued, else null.
  std::unique_ptr<Completion> remove(const Waiter* waiter) {
    for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
      if (it->get() == waiter) {
        auto completion = std::move((*it)->completion);
        waiters_.erase(it);
        return completion;
      }
    }
    return nullptr;
  }

 private:
  std::list<std::shared_ptr<Waiter>> waiters_;
};

struct Parking {
  std::mutex mutex;
  WaitQueue waiters;
};

// Installed in the awaiting operation's cancellation slot. Holds only weak references, so a
// stale handler left in a slot after the wait is over does nothing.
class CancelParked {
 public:
  CancelParked(std::weak_ptr<Parking> parking, std::weak_ptr<Waiter> waiter)
      : parking_(std::move(parking)), waiter_(std::move(waiter)) {}

  void operator()(asio::cancellation_type type) {
    if ((type & (asio::cancellation_type::terminal | asio::cancellation_type::partial |
                 asio::cancellation_type::total)) == asio::cancellation_type::none) {
      return;
    }
    auto parking = parking_.lock();
    auto waiter = waiter_.lock();
    if (!parking || !waiter) return;
    std::unique_ptr<Completion> completion;
    {
      std::lock_guard lock(parking->mutex);
      completion = parking->waiters.remove(waiter.get());
    }
    if (completion) completion->complete(asio::error::operation_aborted);
  }

 private:
  std::weak_ptr<Parking> parking_;
  std::weak_ptr<Waiter> waiter_;
};

// Awaitable operation: calls ready() under parking->mutex; when it returns true the operation
// completes at once, otherwise the caller is queued with `order` until a waker pops it.
// Completes with an empty error code when ready or woken; throws system_error
// (operation_aborted) when cancelled while queued.
//
// The initiation holds the Parking only by raw and weak pointer: asio keeps the initiation
// alive while the caller waits, and a strong reference there would form a cycle (Parking ->
// waiter -> handler -> coroutine frame -> initiation -> Parking) that leaks every task still
// parked when its primitive goes away. The caller keeps the primitive alive during the call.
// `State` is the primitive's own block derived from Parking; taking it as is (not converted to
// shared_ptr<Parking>) keeps a temporary strong reference out of the caller's frame as well.
template <class State, class Ready>
auto park(const std::shared_ptr<State>& parking, Ready ready, std::int64_t order = 0) {
  return asio::async_initiate<const asio::use_awaitable_t<>&, void(std::error_code)>(
      [raw = static_cast<Parking*>(parking.get()), weak = std::weak_ptr<Parking>(parking),
       ready = std::move(ready), order](auto handler) mutable {
        using Handler = decltype(handler);
        auto slot = asio::get_associated_cancellation_slot(handler);
        std::unique_lock lock(raw->mutex);
        if (ready()) {
          lock.unlock();
          CompletionFor<Handler>(std::move(handler)).complete({});
          return;
        }
        auto waiter =
            raw->waiters.push(std::make_unique<CompletionFor<Handler>>(std::move(handler)), order);
        if (slot.is_connected())
          slot.template emplace<CancelParked>(weak, std::weak_ptr<Waiter>(waiter));
      },
      asio::use_awaitable);
}

}  // namespace morvo::async::detail

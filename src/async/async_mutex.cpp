#include "async/async_mutex.h"

namespace morvo::async {

Task<AsyncMutex::Guard> AsyncMutex::lock() {
  // Uncontended: no trip through the executor's queue.
  if (auto guard = try_lock()) co_return std::move(*guard);
  State& state = *state_;
  // Either the lock is free (take it now) or the caller queues; unlock() then passes the lock
  // to it directly, so `locked` stays true across the hand-over.
  co_await detail::park(state_, [&state] {
    if (state.locked) return false;
    state.locked = true;
    return true;
  });
  co_return Guard(this);
}

std::optional<AsyncMutex::Guard> AsyncMutex::try_lock() {
  std::lock_guard lock(state_->mutex);
  if (state_->locked) return std::nullopt;
  state_->locked = true;
  return Guard(this);
}

void AsyncMutex::unlock() {
  std::unique_ptr<detail::Completion> next;
  {
    std::lock_guard lock(state_->mutex);
    next = state_->waiters.pop_front();
    if (!next) state_->locked = false;
  }
  if (next) next->complete({});
}

}  // namespace morvo::async

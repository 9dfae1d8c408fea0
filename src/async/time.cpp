/*
 * Reads and waits look up the runtime's manual clock first and fall back to the steady clock when
 * there is none. Relative sleeps and interval ticks both become an absolute deadline passed to
 * sleep_until.
 */
#include "async/time.h"

#include <asio/steady_timer.hpp>

#include "async/detail/runtime_service.h"
#include "async/manual_clock.h"

namespace morvo::async {

TimePoint now(const Executor& executor) {
  ManualClock* clock = detail::runtime_service(executor).clock;
  return clock ? clock->now() : Clock::now();
}

ClockReader::ClockReader(const Executor& executor)
    : manual_(detail::runtime_service(executor).clock) {}

TimePoint ClockReader::now() const { return manual_ ? manual_->now() : Clock::now(); }

Task<TimePoint> current_time() { co_return now(co_await asio::this_coro::executor); }

Task<void> sleep_until(TimePoint deadline) {
  auto executor = co_await asio::this_coro::executor;
  if (ManualClock* clock = detail::runtime_service(executor).clock) {
    co_await clock->wait_until(deadline);
    co_return;
  }
  asio::steady_timer timer(executor, deadline);
  co_await timer.async_wait(asio::use_awaitable);
}

Task<void> sleep_for(Duration d) {
  auto executor = co_await asio::this_coro::executor;
  co_await sleep_until(now(executor) + d);
}

Task<TimePoint> Interval::tick() {
  const TimePoint due = next_;
  co_await sleep_until(due);
  // Reached only when the sleep completes: a cancelled one throws first, so the same tick stays
  // due for the next call.
  next_ = due + period_;
  co_return due;
}

}  // namespace morvo::async

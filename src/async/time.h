#pragma once
// Timers for tasks: the current time, sleeping, time-outs and fixed-rate intervals. All of them
// follow the clock of the runtime the task runs on (steady_clock under Runtime, the manual
// clock under TestRuntime), so code written with them is testable in virtual time.

#include <array>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

#include <asio/co_spawn.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/this_coro.hpp>

#include "async/task.h"

namespace morvo::async {

class ManualClock;

// The time on the clock of the runtime behind `executor`.
[[nodiscard]] TimePoint now(const Executor& executor);

// Reads the clock of the runtime behind an executor from any thread, also from threads that are
// not the runtime's (a real-time thread stamping what it hands over). The clock is looked up
// once, so a read takes no lock of asio's.
class ClockReader {
 public:
  explicit ClockReader(const Executor& executor);
  [[nodiscard]] TimePoint now() const;

 private:
  ManualClock* manual_;  // null: steady_clock
};

// The time on the clock of the calling task's runtime.
[[nodiscard]] Task<TimePoint> current_time();

// Completes when the runtime's clock reaches `deadline` (at once if it already has).
// Cancellable: a cancelled sleep throws system_error(operation_aborted).
[[nodiscard]] Task<void> sleep_until(TimePoint deadline);
[[nodiscard]] Task<void> sleep_for(Duration d);

// What with_timeout gives back: the task's value, or nothing when the time ran out. For a
// task without a value: true when it completed in time.
template <class T>
using TimeoutResult = std::conditional_t<std::is_void_v<T>, bool, std::optional<T>>;

// Runs `task` for at most `limit`. The caller must be a task with a strand of its own (started
// by async::spawn, Runtime::spawn or block_on): the task and the timer run as two legs on the
// caller's executor, and one cancels the other. When the limit passes first, the task is cancelled
// (its pending wait throws operation_aborted) and awaited to its end, and the result is empty. A
// task that completes in time gives its value or rethrows its exception.
template <class T>
Task<TimeoutResult<T>> with_timeout(Duration limit, Task<T> task) {
  using Stored = std::conditional_t<std::is_void_v<T>, std::monostate, T>;
  std::optional<Stored> value;
  auto run = [](Task<T> inner, std::optional<Stored>& out) -> Task<void> {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(inner);
      out.emplace();
    } else {
      out.emplace(co_await std::move(inner));
    }
  };
  auto executor = co_await asio::this_coro::executor;
  auto [order, task_error, timer_error] =
      co_await asio::experimental::make_parallel_group(
          asio::co_spawn(executor, run(std::move(task), value), asio::experimental::deferred),
          asio::co_spawn(executor, sleep_for(limit), asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)timer_error;
  if (value.has_value()) {
    if constexpr (std::is_void_v<T>) {
      co_return true;
    } else {
      co_return std::move(*value);
    }
  }
  if (order[0] == 0 && task_error) std::rethrow_exception(task_error);
  co_return TimeoutResult<T>{};
}

// Fixed-rate ticks: the n-th tick is due at first + n * period, whatever the time the ticks
// take to handle. When a task falls behind, the missed ticks complete back to back until it
// has caught up (no tick is skipped, none is shifted).
class Interval {
 public:
  Interval(TimePoint first, Duration period) : next_(first), period_(period) {}

  // Waits for the next tick and returns its due time.
  [[nodiscard]] Task<TimePoint> tick();

  [[nodiscard]] TimePoint next_deadline() const { return next_; }
  [[nodiscard]] Duration period() const { return period_; }

 private:
  TimePoint next_;
  Duration period_;
};

}  // namespace morvo::async

#pragma once
// The async runtime: worker threads running tasks (asio coroutines), a pool for blocking work,
// and timers. Two flavours share every helper in async/ (sleep, with_timeout, Interval,
// spawn_blocking, AsyncMutex, channels, one-shots):
//
// - Runtime: the program's runtime. Worker threads run tasks; each spawned task gets a strand
//   of its own, so one task never runs on two threads at once, while different tasks run in
//   parallel. Time is steady_clock.
//
// - TestRuntime: for tests of code that sleeps or ticks. Tasks run on the thread that drives
//   it (block_on, advance, run_ready), and time is a ManualClock starting at TimePoint{} that
//   moves only when the test says so:
//
//     async::TestRuntime runtime;
//     runtime.spawn(session_loop(...));           // sleeps 10 ms per round
//     runtime.advance(std::chrono::seconds(2));    // runs 200 rounds at once, in time order
//     EXPECT_EQ(counter, 200);
//
//   advance(d) fires every timer due up to now + d in deadline order (setting the clock to each
//   deadline as it fires) and runs the tasks they wake before going on. block_on(task) drives
//   the task to completion and, whenever nothing is ready and no blocking job is running,
//   jumps the clock to the next timer, so a loop with 2 s periods finishes without waiting.
//   Blocking jobs run on real threads; work from other threads (a channel fed by a plain
//   thread) is waited for in real time.
//
// Shutting down: shutdown() (also run by the destructor) stops the workers and the blocking
// pool; tasks still suspended are destroyed with the runtime, without running further. A task
// parked on a primitive of this runtime (AsyncMutex, channel, one-shot) is owned by that primitive
// while it waits, so such a primitive must not wake or release a waiter after its runtime is gone:
// destroy it before the runtime (after shutdown() when tasks may still run), or make sure no
// task of this runtime waits on it any more.

#include <cstddef>
#include <exception>
#include <future>
#include <optional>
#include <thread>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "async/detail/runtime_service.h"
#include "async/manual_clock.h"
#include "async/spawn.h"
#include "async/task.h"

namespace morvo::async {

namespace detail {

template <class T>
Task<void> complete_into(Task<T> task, std::promise<T>& promise) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(task);
      promise.set_value();
    } else {
      promise.set_value(co_await std::move(task));
    }
  } catch (...) {
    promise.set_exception(std::current_exception());
  }
}

}  // namespace detail

class Runtime {
 public:
  struct Options {
    unsigned worker_threads = 0;    // 0: one per hardware thread (at least 2)
    unsigned blocking_threads = 8;  // threads of the blocking pool
  };

  Runtime() : Runtime(Options{}) {}
  explicit Runtime(Options options);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // Where tasks run. Work posted directly here has no strand; prefer spawn().
  [[nodiscard]] Executor executor() { return context_.get_executor(); }

  // Starts a detached task on a strand of its own. An exception escaping it is reported on
  // stderr.
  template <class T>
  void spawn(Task<T> task) {
    async::spawn(executor(), std::move(task));
  }

  // Blocks the calling thread until the task completes; returns its value or rethrows its
  // exception. For threads that are not workers of this runtime (the main thread at exit);
  // calling it from a worker throws std::logic_error instead of deadlocking.
  template <class T>
  T block_on(Task<T> task) {
    check_not_worker();
    std::promise<T> promise;
    auto future = promise.get_future();
    asio::co_spawn(asio::make_strand(context_), detail::complete_into(std::move(task), promise),
                   asio::detached);
    return future.get();
  }

  [[nodiscard]] TimePoint now() const { return Clock::now(); }

  // Stops the workers and joins them and the blocking pool. Idempotent.
  void shutdown();

  // Whether the calling thread is a worker of any Runtime.
  [[nodiscard]] static bool on_worker_thread();

 private:
  void check_not_worker() const;

  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  detail::BlockingPool blocking_;
  std::vector<std::thread> workers_;
  bool stopped_ = false;
};

class TestRuntime {
 public:
  explicit TestRuntime(unsigned blocking_threads = 2);
  ~TestRuntime();
  TestRuntime(const TestRuntime&) = delete;
  TestRuntime& operator=(const TestRuntime&) = delete;

  [[nodiscard]] Executor executor() { return context_.get_executor(); }

  // Queues the task; it starts at the next run_ready/advance/block_on.
  template <class T>
  void spawn(Task<T> task) {
    async::spawn(executor(), std::move(task));
  }

  // Drives the runtime on the calling thread until the task completes (see the file comment).
  template <class T>
  T block_on(Task<T> task) {
    std::promise<T> promise;
    auto future = promise.get_future();
    asio::co_spawn(asio::make_strand(context_), detail::complete_into(std::move(task), promise),
                   asio::detached);
    while (future.wait_for(std::chrono::seconds(0)) != std::future_status::ready) drive_once();
    return future.get();
  }

  // Fires, in deadline order, every timer due up to now() + d, running the tasks each one
  // wakes before the next fires; then sets the clock to now() + d.
  void advance(Duration d);

  // Runs every handler that is ready without moving the clock. Returns how many ran.
  std::size_t run_ready();

  [[nodiscard]] TimePoint now() const { return clock_.now(); }
  [[nodiscard]] ManualClock& clock() { return clock_; }

 private:
  void drive_once();

  asio::io_context context_{1};
  asio::executor_work_guard<asio::io_context::executor_type> keep_running_;
  ManualClock clock_;
  detail::BlockingPool blocking_;
};

}  // namespace morvo::async

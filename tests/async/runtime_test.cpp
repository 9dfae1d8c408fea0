/*
 * Checks how tasks, worker threads and the blocking pool hand results and exceptions to each
 * other. The calling thread enters through block_on, which returns the task's value or rethrows
 * what it threw. The other tests cover parallel workers, the trip to the blocking pool and back,
 * and timers on the real clock.
 */
#include "async/runtime.h"

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "async/blocking.h"
#include "async/time.h"

namespace morvo::async {
namespace {

using namespace std::chrono_literals;

Task<int> add(int a, int b) { co_return a + b; }

Task<int> fail_with(std::string text) {
  throw std::runtime_error(text);
  // Never reached, but it makes the function a coroutine: without it the throw would leave the
  // call itself instead of being carried by the task.
  co_return 0;
}

TEST(Runtime, BlockOnReturnsTheTaskValueToAThreadOutsideTheRuntime) {
  Runtime runtime({.worker_threads = 2});
  EXPECT_EQ(runtime.block_on(add(2, 3)), 5);
}

TEST(Runtime, BlockOnRethrowsTheTaskException) {
  Runtime runtime({.worker_threads = 2});
  EXPECT_THROW(runtime.block_on(fail_with("broken")), std::runtime_error);
}

TEST(Runtime, BlockOnFromAWorkerRefusesInsteadOfDeadlocking) {
  Runtime runtime({.worker_threads = 2});
  auto nested = [](Runtime& rt) -> Task<bool> {
    try {
      rt.block_on(add(1, 1));
    } catch (const std::logic_error&) {
      co_return true;
    }
    co_return false;
  };
  EXPECT_TRUE(runtime.block_on(nested(runtime)));
}

TEST(Runtime, SpawnedTasksRunInParallelOnSeveralWorkers) {
  // Two tasks that each wait for the other's flag can only both finish when they run on
  // different threads at the same time.
  Runtime runtime({.worker_threads = 2});
  std::atomic<int> arrived{0};
  std::atomic<int> finished{0};
  auto meet = [](std::atomic<int>& here, std::atomic<int>& done) -> Task<void> {
    ++here;
    while (here.load() < 2) std::this_thread::yield();
    ++done;
    co_return;
  };
  // arrived and finished are destroyed before runtime, so the test has to see both increments of
  // finished before it returns; a task touches neither counter after its ++done.
  runtime.spawn(meet(arrived, finished));
  runtime.spawn(meet(arrived, finished));
  while (finished.load() < 2) std::this_thread::yield();
}

TEST(Runtime, SpawnBlockingRunsOffTheWorkersAndResumesWithTheResult) {
  Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
  auto task = []() -> Task<bool> {
    const bool worker_in_pool = co_await spawn_blocking([] { return Runtime::on_worker_thread(); });
    // The second call runs after the await, so it shows that the coroutine itself came back to a
    // worker.
    co_return !worker_in_pool && Runtime::on_worker_thread();
  };
  EXPECT_TRUE(runtime.block_on(task()));
}

TEST(Runtime, SpawnBlockingRethrows) {
  Runtime runtime({.worker_threads = 2});
  auto task = []() -> Task<void> {
    co_await spawn_blocking([] { throw std::runtime_error("disk"); });
  };
  EXPECT_THROW(runtime.block_on(task()), std::runtime_error);
}

TEST(Runtime, SleepWaitsOnTheRealClock) {
  Runtime runtime({.worker_threads = 2});
  auto task = []() -> Task<Duration> {
    const TimePoint start = co_await current_time();
    co_await sleep_for(20ms);
    co_return (co_await current_time()) - start;
  };
  // Only a lower bound is checked, because a busy machine can stretch the sleep.
  EXPECT_GE(runtime.block_on(task()), 20ms);
}

TEST(Runtime, WithTimeoutOnTheRealClock) {
  Runtime runtime({.worker_threads = 2});
  auto slow = []() -> Task<int> {
    co_await sleep_for(10s);
    co_return 1;
  };
  auto run = [](Task<int> task) -> Task<std::optional<int>> {
    co_return co_await with_timeout(20ms, std::move(task));
  };
  // The 10 s sleep loses to the 20 ms limit and gives nullopt, while add finishes without waiting
  // and its 3 comes through.
  EXPECT_EQ(runtime.block_on(run(slow())), std::nullopt);
  EXPECT_EQ(runtime.block_on(run(add(1, 2))), 3);
}

}  // namespace
}  // namespace morvo::async

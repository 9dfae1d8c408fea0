/*
 * Covers arrival order, try_lock, a waiter cancelled by a timeout, exclusion across worker
 * threads, and AsyncLocked's access to its value. Tests that depend on order run on TestRuntime's
 * virtual time, while the exclusion test uses real workers. A guard releases the lock when it is
 * destroyed, so a test holds the lock by keeping the guard in a coroutine frame or an optional.
 */
#include "async/async_mutex.h"

#include <atomic>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/time.h"

namespace morvo::async {
namespace {

using namespace std::chrono_literals;

Task<void> take_in_turn(AsyncMutex& mutex, int id, std::vector<int>& order) {
  auto guard = co_await mutex.lock();
  order.push_back(id);
  // Keeps the lock while the other tasks run, so they really have to queue for it.
  co_await sleep_for(1ms);  // held across an await
}

TEST(AsyncMutex, WaitersGetTheLockInArrivalOrder) {
  TestRuntime runtime;
  AsyncMutex mutex;
  std::vector<int> order;
  // The ids are unsorted, so the expected order can only come from the order of arrival. Five
  // holds of 1 ms fit easily into the 1 s advance.
  for (int id : {3, 1, 4, 0, 2}) runtime.spawn(take_in_turn(mutex, id, order));
  runtime.advance(1s);
  EXPECT_EQ(order, (std::vector<int>{3, 1, 4, 0, 2}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, TryLockFailsWhileHeldAndSucceedsAfter) {
  AsyncMutex mutex;
  auto first = mutex.try_lock();
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(mutex.try_lock().has_value());
  // Destroys the guard inside the optional, which unlocks the mutex.
  first.reset();
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, ACancelledWaiterLeavesTheQueueWithoutTheLock) {
  // The middle waiter gives up after 5 ms; the lock passes from the holder to the last waiter.
  TestRuntime runtime;
  AsyncMutex mutex;
  std::vector<int> order;
  auto hold = [](AsyncMutex& m, std::vector<int>& log) -> Task<void> {
    auto guard = co_await m.lock();
    log.push_back(0);
    co_await sleep_for(10ms);
  };
  auto impatient = [](AsyncMutex& m, std::vector<int>& log) -> Task<void> {
    auto take = [](AsyncMutex& mm, std::vector<int>& l) -> Task<void> {
      auto guard = co_await mm.lock();
      l.push_back(1);
    };
    // The limit ends at 5 ms while the holder keeps the lock until 10 ms, so the inner task is
    // cancelled in the queue: 1 is never logged, with_timeout gives false and -1 is logged.
    if (!co_await with_timeout(5ms, take(m, log))) log.push_back(-1);
  };
  // The spawn order sets the queue: the holder first, then the impatient waiter, then the last
  // one.
  runtime.spawn(hold(mutex, order));
  runtime.spawn(impatient(mutex, order));
  runtime.spawn(take_in_turn(mutex, 2, order));
  runtime.advance(1s);
  EXPECT_EQ(order, (std::vector<int>{0, -1, 2}));
  EXPECT_TRUE(mutex.try_lock().has_value());
}

TEST(AsyncMutex, ExcludesTasksOnManyWorkers) {
  // Many tasks increment a plain counter inside the lock with a suspension in the middle; any
  // overlap shows as a lost update, as two holders at once, or as a TSan report.
  Runtime runtime({.worker_threads = 4});
  AsyncMutex mutex;
  int counter = 0;
  std::atomic<int> holders{0};
  std::atomic<int> overlaps{0};
  std::atomic<int> done{0};
  constexpr int kTasks = 16;
  constexpr int kRounds = 200;
  auto worker = [](AsyncMutex& m, int& count, std::atomic<int>& inside, std::atomic<int>& overlap,
                   std::atomic<int>& finished) -> Task<void> {
    for (int i = 0; i < kRounds; ++i) {
      auto guard = co_await m.lock();
      if (inside.fetch_add(1) != 0) overlap.fetch_add(1);
      // Reading, suspending and writing back leaves a wide gap: a second holder in between would
      // read the same number, and one increment would be lost.
      const int seen = count;
      co_await sleep_for(0ms);
      count = seen + 1;
      // Must come before the guard goes out of scope at the end of the round, or the next holder
      // could still find a nonzero count.
      inside.fetch_sub(1);
    }
    finished.fetch_add(1);
  };
  for (int t = 0; t < kTasks; ++t) runtime.spawn(worker(mutex, counter, holders, overlaps, done));
  auto wait_all = [](std::atomic<int>& finished) -> Task<void> {
    while (finished.load() < kTasks) co_await sleep_for(1ms);
  };
  runtime.block_on(wait_all(done));
  auto read = [](AsyncMutex& m, int& count) -> Task<int> {
    auto guard = co_await m.lock();
    co_return count;
  };
  // 16 tasks times 200 rounds give 3200.
  EXPECT_EQ(runtime.block_on(read(mutex, counter)), kTasks * kRounds);
  EXPECT_EQ(overlaps.load(), 0);
}

TEST(AsyncLocked, GivesAccessOnlyUnderTheLock) {
  TestRuntime runtime;
  AsyncLocked<std::vector<int>> value;
  auto push = [](AsyncLocked<std::vector<int>>& v, int x) -> Task<void> {
    auto access = co_await v.lock();
    access->push_back(x);
  };
  runtime.spawn(push(value, 1));
  runtime.spawn(push(value, 2));
  runtime.run_ready();
  auto read = [](AsyncLocked<std::vector<int>>& v) -> Task<std::vector<int>> {
    // The temporary access lives until the end of the co_return expression, so the vector is
    // copied while the lock is held.
    co_return *co_await v.lock();
  };
  EXPECT_EQ(runtime.block_on(read(value)), (std::vector<int>{1, 2}));
}

}  // namespace
}  // namespace morvo::async

// Virtual time: TestRuntime with its manual clock.
#include "async/manual_clock.h"

#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "async/blocking.h"
#include "async/runtime.h"
#include "async/time.h"

namespace morvo::async {
namespace {

using namespace std::chrono_literals;

// Logs the name with the virtual milliseconds since the zero time point at which the task resumed,
// such as "a@10". The name is taken by value so that the coroutine frame keeps its own copy across
// the sleep.
Task<void> sleep_then_note(Duration d, std::string name, std::vector<std::string>& log,
                           TestRuntime& rt) {
  co_await sleep_for(d);
  log.push_back(name + "@" + std::to_string((rt.now() - TimePoint{}) / 1ms));
}

TEST(ManualClock, AdvanceFiresTimersInDeadlineOrderAtTheirOwnTimes) {
  TestRuntime runtime;
  std::vector<std::string> log;
  // Spawned out of deadline order, so the order in the log has to come from the timers.
  runtime.spawn(sleep_then_note(30ms, "c", log, runtime));
  runtime.spawn(sleep_then_note(10ms, "a", log, runtime));
  runtime.spawn(sleep_then_note(20ms, "b", log, runtime));
  runtime.spawn(sleep_then_note(50ms, "late", log, runtime));

  // Stops 1 ms short of "c". The clock must end at the full 29 ms, not at 20 ms where the last
  // timer fired.
  runtime.advance(29ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a@10", "b@20"}));
  EXPECT_EQ(runtime.now(), TimePoint{} + 29ms);
  // A timer due exactly at the new time fires too: 29 + 1 = 30.
  runtime.advance(1ms);
  EXPECT_EQ(log, (std::vector<std::string>{"a@10", "b@20", "c@30"}));
}

TEST(ManualClock, TimersSetWhileAdvancingFireWithinTheSameAdvance) {
  // A 10 ms loop over 2 s of virtual time: every round sets the next timer.
  TestRuntime runtime;
  int rounds = 0;
  auto loop = [](int& count) -> Task<void> {
    for (;;) {
      co_await sleep_for(10ms);
      ++count;
    }
  };
  runtime.spawn(loop(rounds));
  runtime.advance(2s);
  // 2000 ms / 10 ms = 200 rounds, the last one due exactly at the end of the advance.
  EXPECT_EQ(rounds, 200);
  // The next timer is due at 2010 ms and the clock only reaches 2005 ms.
  runtime.advance(5ms);
  EXPECT_EQ(rounds, 200);
}

TEST(ManualClock, BlockOnJumpsToTheNextTimerWhenIdle) {
  TestRuntime runtime;
  auto session = []() -> Task<int> {
    int ticks = 0;
    for (int i = 0; i < 5; ++i) {
      co_await sleep_for(2s);
      ++ticks;
    }
    co_return ticks;
  };
  // Nothing calls advance here: whenever no task can run, block_on moves the clock to the next
  // deadline, so five sleeps of 2 s end at 10 s of virtual time without a real wait.
  EXPECT_EQ(runtime.block_on(session()), 5);
  EXPECT_EQ(runtime.now(), TimePoint{} + 10s);
}

TEST(ManualClock, BlockOnWaitsForBlockingWorkBeforeMovingTime) {
  // The blocking job takes real time; the clock must not jump past the 1 s limit meanwhile.
  TestRuntime runtime;
  auto job = []() -> Task<int> {
    co_return co_await spawn_blocking([] {
      std::this_thread::sleep_for(30ms);
      return 7;
    });
  };
  auto guarded = [](Task<int> inner) -> Task<std::optional<int>> {
    co_return co_await with_timeout(1s, std::move(inner));
  };
  EXPECT_EQ(runtime.block_on(guarded(job())), 7);
  // Still at zero, so the clock did not move towards the limit while the job ran on its thread.
  EXPECT_EQ(runtime.now(), TimePoint{});
}

struct TimeoutCase {
  const char* name;
  Duration task_takes;
  Duration limit;
  bool completes;
};

void PrintTo(const TimeoutCase& c, std::ostream* os) { *os << c.name; }

class WithTimeoutVirtual : public ::testing::TestWithParam<TimeoutCase> {};

TEST_P(WithTimeoutVirtual, CompletesOrCancelsAtTheLimit) {
  const TimeoutCase& c = GetParam();
  TestRuntime runtime;
  bool cancelled = false;
  auto work = [](Duration d, bool& was_cancelled) -> Task<int> {
    try {
      co_await sleep_for(d);
    } catch (const std::system_error&) {
      // Cancellation reaches the task as a std::system_error thrown out of the sleep.
      was_cancelled = true;
      // Without the rethrow the task would run on to co_return 42 and look as if it had completed.
      throw;
    }
    co_return 42;
  };
  auto run = [](Task<int> inner, Duration limit) -> Task<std::optional<int>> {
    co_return co_await with_timeout(limit, std::move(inner));
  };
  const std::optional<int> result = runtime.block_on(run(work(c.task_takes, cancelled), c.limit));
  EXPECT_EQ(result.has_value(), c.completes);
  EXPECT_EQ(cancelled, !c.completes);
  // Time ends at whichever comes first: "never_closes" stops at 1500 ms instead of 1 h, and
  // "quick" at 100 ms, which shows that the unused limit is not waited out.
  EXPECT_EQ(runtime.now(), TimePoint{} + std::min(c.task_takes, c.limit));
}

INSTANTIATE_TEST_SUITE_P(Cases, WithTimeoutVirtual,
                         ::testing::Values(TimeoutCase{"quick", 100ms, 1500ms, true},
                                           TimeoutCase{"never_closes", 1h, 1500ms, false},
                                           TimeoutCase{"immediate", 0ms, 10ms, true}),
                         [](const ::testing::TestParamInfo<TimeoutCase>& p) {
                           return std::string(p.param.name);
                         });

TEST(ManualClock, WithTimeoutRethrowsATaskFailureInsteadOfReportingATimeout) {
  TestRuntime runtime;
  auto failing = []() -> Task<void> {
    co_await sleep_for(5ms);
    throw std::runtime_error("room error");
  };
  auto run = [](Task<void> inner) -> Task<bool> {
    co_return co_await with_timeout(1s, std::move(inner));
  };
  EXPECT_THROW(runtime.block_on(run(failing())), std::runtime_error);
  // The exception came through at 5 ms, without waiting for the 1 s limit.
  EXPECT_EQ(runtime.now(), TimePoint{} + 5ms);
}

TEST(ManualClock, TasksStillSleepingWhenTheRuntimeEndsAreReleased) {
  // The frame of a parked task owns `token`; the runtime's end must free it, not leak it.
  auto token = std::make_shared<int>(0);
  {
    TestRuntime runtime;
    // The token is a parameter and not a capture because parameters are copied into the coroutine
    // frame, while captures stay in the closure, here a temporary that is gone after this
    // statement.
    runtime.spawn([](std::shared_ptr<int> held) -> Task<void> {
      co_await sleep_for(std::chrono::hours(1));
      ++*held;
    }(token));
    // Runs the task up to its sleep without moving time. The test and the parked frame then hold
    // one reference each.
    runtime.run_ready();
    EXPECT_EQ(token.use_count(), 2);
  }
  EXPECT_EQ(token.use_count(), 1);
  // The task was destroyed at its sleep and not resumed, so the increment did not run.
  EXPECT_EQ(*token, 0);
}

TEST(Interval, MissedTicksArriveBackToBackOnTheOriginalGrid) {
  // 10 ms period, but the third tick's work takes 35 ms: the ticks due at 30, 40 and 50 ms are
  // late and complete at once; the grid is never shifted.
  TestRuntime runtime;
  // due is the grid time returned by tick(), seen is the clock when the loop got it; they differ
  // only for late ticks.
  struct Tick {
    Duration due;
    Duration seen;
    bool operator==(const Tick&) const = default;
  };
  auto loop = [](TestRuntime& rt) -> Task<std::vector<Tick>> {
    Interval interval(TimePoint{} + 10ms, 10ms);
    std::vector<Tick> ticks;
    for (int i = 0; i < 7; ++i) {
      const TimePoint due = co_await interval.tick();
      ticks.push_back({due - TimePoint{}, rt.now() - TimePoint{}});
      // i == 1 is the tick due at 20 ms, so the loop is back at 20 + 35 = 55 ms. The ticks due at
      // 30, 40 and 50 ms then return without waiting, and the one due at 60 ms waits the remaining
      // 5 ms.
      if (i == 1) co_await sleep_for(35ms);
    }
    co_return ticks;
  };
  const std::vector<Tick> expected{{10ms, 10ms}, {20ms, 20ms}, {30ms, 55ms}, {40ms, 55ms},
                                   {50ms, 55ms}, {60ms, 60ms}, {70ms, 70ms}};
  EXPECT_EQ(runtime.block_on(loop(runtime)), expected);
}

}  // namespace
}  // namespace morvo::async

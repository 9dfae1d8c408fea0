/*
 * Checks how CallPriority turns the start and end of calls into process settings, using a fake
 * process that records its level and throttling. Settings are applied under the session lock: a
 * test takes it with lock_active_sessions and hands the held object, which also gives access to
 * the session count, to apply_call_priority. The table covers an unwanted raise, a refused raise
 * and an ended call, and the last test lets four threads start and end calls at once.
 */
#include "voice_engine/call_priority.h"

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/priority/fake/fake_process_priority.h"

namespace morvo::voice_engine {
namespace {

using platform::FakeProcessPriority;
using Level = FakeProcessPriority::Level;

struct ApplyCase {
  const char* name;
  bool flag;
  bool system_refuses;
  bool active;
  Level level;
  bool reported_raised;
  FakeProcessPriority::Throttling throttling;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// ApplyCase; without it a failure would print the raw bytes.
void PrintTo(const ApplyCase& c, std::ostream* os) { *os << c.name; }

class ApplyCallPriority : public ::testing::TestWithParam<ApplyCase> {};

TEST_P(ApplyCallPriority, SetsLevelThrottlingAndReportsOnlyAGrantedRaise) {
  const ApplyCase& c = GetParam();
  FakeProcessPriority process;
  process.refuse_raise(c.system_refuses);
  CallPriority priority(process);
  priority.set_raise_flag(c.flag);
  {
    auto held = priority.lock_active_sessions();
    priority.apply_call_priority(held, c.active);
  }
  EXPECT_EQ(process.level(), c.level);
  EXPECT_EQ(priority.priority_raised(), c.reported_raised);
  // Comparing with a one-element vector also proves that one apply makes exactly one throttling
  // request. The first value follows the call being live; the second follows the wish to raise,
  // even when the system refuses the level.
  EXPECT_EQ(process.throttling(), std::vector<FakeProcessPriority::Throttling>{c.throttling});
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ApplyCallPriority,
    ::testing::Values(
        ApplyCase{"live_call_raised", true, false, true, Level::AboveNormal, true, {true, true}},
        ApplyCase{"live_call_not_wanted", false, false, true, Level::Normal, false, {true, false}},
        ApplyCase{
            "live_call_refused_by_system", true, true, true, Level::Normal, false, {true, true}},
        ApplyCase{"call_ended", true, false, false, Level::Normal, false, {false, false}}),
    [](const ::testing::TestParamInfo<ApplyCase>& p) { return std::string(p.param.name); });

TEST(CallPriority, TheRaiseFlagStartsTrue) {
  FakeProcessPriority process;
  EXPECT_TRUE(CallPriority(process).raise_flag());
}

TEST(CallPriority, EndingTheCallDropsTheReportedRaise) {
  FakeProcessPriority process;
  CallPriority priority(process);
  auto held = priority.lock_active_sessions();
  priority.apply_call_priority(held, true);
  // The flag is read while held is still alive, so this query has to work for a caller that owns
  // the session lock.
  EXPECT_TRUE(priority.priority_raised());
  priority.apply_call_priority(held, false);
  EXPECT_FALSE(priority.priority_raised());
  EXPECT_EQ(process.level(), Level::Normal);
}

TEST(CallPriority, CountAndSettingsChangeTogetherUnderTheLock) {
  // Calls start and end on several threads; the first start and the last end apply the
  // settings. With the lock honoured the process ends at normal level with the count at 0.
  FakeProcessPriority process;
  CallPriority priority(process);
  std::vector<std::thread> calls;
  for (int t = 0; t < 4; ++t) {
    calls.emplace_back([&priority] {
      for (int i = 0; i < 500; ++i) {
        {
          auto held = priority.lock_active_sessions();
          // The count and the settings must change under one lock. If it were released in between,
          // the settings of an ending call could land after those of a call just started and leave
          // that live call at normal level.
          if (held.count()++ == 0) priority.apply_call_priority(held, true);
        }
        {
          auto held = priority.lock_active_sessions();
          if (--held.count() == 0) priority.apply_call_priority(held, false);
        }
      }
    });
  }
  for (auto& t : calls) t.join();
  EXPECT_EQ(priority.lock_active_sessions().count(), 0u);
  EXPECT_EQ(process.level(), Level::Normal);
  EXPECT_FALSE(priority.priority_raised());
}

}  // namespace
}  // namespace morvo::voice_engine

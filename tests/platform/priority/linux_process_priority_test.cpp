/*
 * Checks that a priority change reaches threads that already run, and that throttling and timer
 * requests are recorded. The first test reads nice values back from the kernel, for the calling
 * thread and for a second one kept alive meanwhile. The second looks only at the object's own
 * record.
 */
#include "platform/priority/linux/linux_process_priority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace morvo::platform {
namespace {

// Linux keeps a nice value per thread, so a thread id works here. -1 is a valid nice value as well
// as the error result, hence errno is cleared first.
int nice_of(pid_t tid) {
  errno = 0;
  return getpriority(PRIO_PROCESS, static_cast<id_t>(tid));
}

pid_t this_tid() { return static_cast<pid_t>(syscall(SYS_gettid)); }

TEST(LinuxProcessPriority, RaisesEveryThreadOrReportsThatItCouldNot) {
  // A thread that exists before the call must follow the process, not only the caller.
  std::atomic<pid_t> other_tid{0};
  std::atomic<bool> stop{false};
  std::thread other([&] {
    other_tid = this_tid();
    while (!stop) std::this_thread::yield();
  });
  while (other_tid == 0) std::this_thread::yield();

  LinuxProcessPriority priority;
  // Raising may be refused for lack of privilege; both threads must then still be at the normal
  // value.
  const bool raised = priority.set_above_normal(true);
  const int expected =
      raised ? LinuxProcessPriority::kAboveNormalNice : LinuxProcessPriority::kNormalNice;
  // EXPECT, not ASSERT: an early return would destroy a joinable thread and end the program.
  EXPECT_EQ(nice_of(this_tid()), expected);
  EXPECT_EQ(nice_of(other_tid), expected);

  EXPECT_TRUE(priority.set_above_normal(false));
  EXPECT_EQ(nice_of(this_tid()), LinuxProcessPriority::kNormalNice);
  EXPECT_EQ(nice_of(other_tid), LinuxProcessPriority::kNormalNice);
  stop = true;
  other.join();
}

TEST(LinuxProcessPriority, RecordsThrottlingAndTimerRequests) {
  LinuxProcessPriority priority;
  priority.set_power_throttling(true, true);
  priority.begin_timer_resolution();
  priority.begin_timer_resolution();
  priority.end_timer_resolution();
  auto record = priority.record();
  EXPECT_TRUE(record.throttling_opt_out);
  EXPECT_TRUE(record.speed_throttling_opt_out);
  EXPECT_EQ(record.timer_resolution_requests, 1);
  // Giving up the first opt-out clears the second too, although its argument is still true.
  priority.set_power_throttling(false, true);
  record = priority.record();
  EXPECT_FALSE(record.throttling_opt_out);
  EXPECT_FALSE(record.speed_throttling_opt_out);
}

}  // namespace
}  // namespace morvo::platform

#include "platform/priority/linux/linux_process_priority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>
#include <string>

namespace morvo::platform {

namespace {

// Sets `nice` on every thread listed in /proc/self/task. Threads that end meanwhile are
// skipped; any other refusal fails the whole call.
bool set_nice_of_all_threads(int nice) {
  std::error_code ec;
  std::filesystem::directory_iterator tasks("/proc/self/task", ec);
  if (ec) return false;
  bool all = true;
  for (const auto& task : tasks) {
    const std::string name = task.path().filename().string();
    int tid = 0;
    auto [end, parse_error] = std::from_chars(name.data(), name.data() + name.size(), tid);
    if (parse_error != std::errc() || end != name.data() + name.size()) continue;
    if (setpriority(PRIO_PROCESS, static_cast<id_t>(tid), nice) != 0 && errno != ESRCH) all = false;
  }
  return all;
}

}  // namespace

bool LinuxProcessPriority::set_above_normal(bool above) {
  if (!above) return set_nice_of_all_threads(kNormalNice);
  if (set_nice_of_all_threads(kAboveNormalNice)) return true;
  // Refused part way: leave no thread raised that the others are not.
  (void)set_nice_of_all_threads(kNormalNice);
  return false;
}

void LinuxProcessPriority::set_power_throttling(bool active, bool raised) {
  std::lock_guard lock(mutex_);
  record_.throttling_opt_out = active;
  record_.speed_throttling_opt_out = active && raised;
}

void LinuxProcessPriority::begin_timer_resolution() {
  std::lock_guard lock(mutex_);
  ++record_.timer_resolution_requests;
}

void LinuxProcessPriority::end_timer_resolution() {
  std::lock_guard lock(mutex_);
  --record_.timer_resolution_requests;
}

LinuxProcessPriority::Record LinuxProcessPriority::record() const {
  std::lock_guard lock(mutex_);
  return record_;
}

std::unique_ptr<ProcessPriority> create_process_priority() {
  return std::make_unique<LinuxProcessPriority>();
}

}  // namespace morvo::platform

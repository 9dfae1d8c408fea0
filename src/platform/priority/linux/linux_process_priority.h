#pragma once
// Linux backend: "above normal" is a nice value of kAboveNormalNice on every thread of the
// process (nice is per thread on Linux; threads created later inherit their creator's value).
// Lowering nice below 0 needs CAP_SYS_NICE or a permissive RLIMIT_NICE; without it raising
// fails and the threads stay where they were. Power throttling and timer resolution have no
// counterpart here: the requests are recorded so callers and tests can see them.

#include <mutex>

#include "platform/priority/process_priority.h"

namespace morvo::platform {

class LinuxProcessPriority final : public ProcessPriority {
 public:
  static constexpr int kAboveNormalNice = -5;
  static constexpr int kNormalNice = 0;

  bool set_above_normal(bool above) override;
  void set_power_throttling(bool active, bool raised) override;
  void begin_timer_resolution() override;
  void end_timer_resolution() override;

  struct Record {
    bool throttling_opt_out = false;        // timer-resolution throttling handed off
    bool speed_throttling_opt_out = false;  // execution-speed throttling handed off
    int timer_resolution_requests = 0;      // begins minus ends
  };
  [[nodiscard]] Record record() const;

 private:
  mutable std::mutex mutex_;
  Record record_;
};

}  // namespace morvo::platform

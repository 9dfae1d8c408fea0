#pragma once
// The process-wide scheduling settings a call holds while it runs: a higher priority for every
// thread of the process, the system's power throttling, and a 1 ms timer resolution.
//
// All methods may be called from any thread; callers serialise the calls that belong together
// (the voice engine does it under its count of live calls).

#include <memory>

namespace morvo::platform {

class ProcessPriority {
 public:
  virtual ~ProcessPriority() = default;

  // Puts every thread of the process at above-normal priority (true) or back to normal
  // (false). Returns whether the process now runs at the level asked for; raising fails where
  // the system refuses it (no permission).
  [[nodiscard]] virtual bool set_above_normal(bool above) = 0;

  // While `active`, opts the process out of the system's timer-resolution throttling and, when
  // `raised`, out of execution-speed throttling too; `active` false hands both back.
  virtual void set_power_throttling(bool active, bool raised) = 0;

  // One request for a 1 ms timer resolution; every begin is paired with one end.
  virtual void begin_timer_resolution() = 0;
  virtual void end_timer_resolution() = 0;
};

// The platform's backend (Linux: thread nice values; no power throttling or timer-resolution
// control exists there, so those calls are only recorded).
[[nodiscard]] std::unique_ptr<ProcessPriority> create_process_priority();

}  // namespace morvo::platform

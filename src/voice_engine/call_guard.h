#pragma once
// One live call's hold on the process-wide call settings. Creating it counts the call (the first
// live call applies the call priority) and takes one 1 ms timer-resolution request; releasing
// it hands the request back and uncounts the call (the last one restores the priority). Both
// happen under the active-sessions lock, so the count and the applied settings change together.

#include <utility>

#include "voice_engine/call_priority.h"

namespace morvo::voice_engine {

class CallGuard {
 public:
  explicit CallGuard(CallPriority& priority);
  CallGuard(CallGuard&& other) noexcept : priority_(std::exchange(other.priority_, nullptr)) {}
  CallGuard& operator=(CallGuard&&) = delete;
  CallGuard(const CallGuard&) = delete;
  CallGuard& operator=(const CallGuard&) = delete;
  ~CallGuard();

 private:
  CallPriority* priority_;  // null once moved from
};

}  // namespace morvo::voice_engine

/*
 * Stands in for a process-priority backend in tests: calls are recorded or counted, and the real
 * process is left alone. One mutex guards all the state, so the code under test and the checking
 * test may run on different threads, and the getters return copies taken under it.
 */
#pragma once
// Scriptable process-priority backend: records what was asked and answers set_above_normal as
// scripted (raising refused, like an unprivileged process, when refuse_raise is set).

#include <mutex>
#include <vector>

#include "platform/priority/process_priority.h"

namespace morvo::platform {

class FakeProcessPriority final : public ProcessPriority {
 public:
  enum class Level { Normal, AboveNormal };

  struct Throttling {
    bool active;
    bool raised;
    bool operator==(const Throttling&) const = default;
  };

  bool set_above_normal(bool above) override {
    std::lock_guard lock(mutex_);
    // Recorded before the refusal test, so a refused raise still shows in requests() while level()
    // stays as it was.
    requests_.push_back(above);
    // Going back to normal is accepted even while raises are refused.
    if (above && refuse_raise_) return false;
    level_ = above ? Level::AboveNormal : Level::Normal;
    return true;
  }
  void set_power_throttling(bool active, bool raised) override {
    std::lock_guard lock(mutex_);
    throttling_.push_back({active, raised});
  }
  void begin_timer_resolution() override {
    std::lock_guard lock(mutex_);
    ++timer_requests_;
  }
  void end_timer_resolution() override {
    std::lock_guard lock(mutex_);
    --timer_requests_;
  }

  void refuse_raise(bool refuse) {
    std::lock_guard lock(mutex_);
    refuse_raise_ = refuse;
  }
  [[nodiscard]] Level level() const {
    std::lock_guard lock(mutex_);
    return level_;
  }
  // Every set_above_normal argument, in order.
  [[nodiscard]] std::vector<bool> requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  [[nodiscard]] std::vector<Throttling> throttling() const {
    std::lock_guard lock(mutex_);
    return throttling_;
  }
  [[nodiscard]] int timer_requests() const {
    std::lock_guard lock(mutex_);
    return timer_requests_;
  }

 private:
  mutable std::mutex mutex_;
  bool refuse_raise_ = false;
  Level level_ = Level::Normal;
  std::vector<bool> requests_;
  std::vector<Throttling> throttling_;
  // Begins minus ends: 0 when they balance, negative when an end had no begin.
  int timer_requests_ = 0;
};

}  // namespace morvo::platform

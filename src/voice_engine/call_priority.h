#pragma once
// The process-wide settings held while voice calls run: the count of live calls behind its
// lock, the user's wish for a raised priority, and applying both to the process.
//
// Lock discipline: the count and the applied settings change together under the
// active-sessions lock. A call's start takes it, adds one and, when the count was 0, applies
// the settings for a live call; a call's end takes it, subtracts one and, at 0, hands the
// settings back. voice_set_priority takes the same lock to re-apply the settings during a call.

#include <atomic>
#include <cstddef>
#include <mutex>

#include "platform/priority/process_priority.h"

namespace morvo::voice_engine {

class CallPriority {
 public:
  // Holds the active-sessions lock; the count is readable and writable through it.
  class [[nodiscard]] ActiveSessions {
   public:
    [[nodiscard]] std::size_t& count() { return owner_.active_sessions_; }

   private:
    friend class CallPriority;
    explicit ActiveSessions(CallPriority& owner) : owner_(owner), lock_(owner.mutex_) {}
    CallPriority& owner_;
    std::unique_lock<std::mutex> lock_;
  };

  explicit CallPriority(platform::ProcessPriority& process) : process_(process) {}

  // The user's choice of a raised priority during calls; true until the pages say otherwise.
  void set_raise_flag(bool raise) { raise_flag_.store(raise); }
  [[nodiscard]] bool raise_flag() const { return raise_flag_.load(); }

  // Whether the process runs at raised priority now: only when a raise was asked for and the
  // system granted it. This, not the flag, is what call statistics report.
  [[nodiscard]] bool priority_raised() const { return raised_.load(); }

  ActiveSessions lock_active_sessions() { return ActiveSessions(*this); }

  // Applies the settings for a live call (`active`) or for no call. Called with the lock held:
  // raise = active and the flag; power throttling opted out while active (execution speed too
  // when raising); priority above normal when raising, else normal.
  void apply_call_priority(ActiveSessions& held, bool active);

  [[nodiscard]] platform::ProcessPriority& process() { return process_; }

 private:
  platform::ProcessPriority& process_;
  std::mutex mutex_;
  std::size_t active_sessions_ = 0;  // guarded by mutex_
  std::atomic<bool> raise_flag_{true};
  std::atomic<bool> raised_{false};
};

}  // namespace morvo::voice_engine

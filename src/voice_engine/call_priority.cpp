#include "voice_engine/call_priority.h"

namespace morvo::voice_engine {

void CallPriority::apply_call_priority(ActiveSessions& held, bool active) {
  (void)held;  // proof that the caller holds the lock
  const bool raise = active && raise_flag_.load();
  process_.set_power_throttling(active, raise);
  const bool granted = process_.set_above_normal(raise);
  raised_.store(raise && granted);
}

}  // namespace morvo::voice_engine

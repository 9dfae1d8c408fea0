/*
 * Counts live guards, so that only the steps from 0 to 1 and from 1 to 0 touch the process
 * priority.
 */
#include "voice_engine/call_guard.h"

namespace morvo::voice_engine {

CallGuard::CallGuard(CallPriority& priority) : priority_(&priority) {
  auto held = priority.lock_active_sessions();
  if (held.count()++ == 0) priority.apply_call_priority(held, true);
  priority.process().begin_timer_resolution();
}

CallGuard::~CallGuard() {
  // A moved-from guard has passed its hold on and must not uncount the call.
  if (priority_ == nullptr) return;
  priority_->process().end_timer_resolution();
  auto held = priority_->lock_active_sessions();
  if (held.count() > 0 && --held.count() == 0) priority_->apply_call_priority(held, false);
}

}  // namespace morvo::voice_engine

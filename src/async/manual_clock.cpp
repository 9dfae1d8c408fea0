/*
 * Keeps the time and the timer queue under one mutex, so a task deciding to park cannot miss a
 * fire_next() made on another thread.
 */
#include "async/manual_clock.h"

#include <vector>

namespace morvo::async {

TimePoint ManualClock::now() const {
  std::lock_guard lock(parking_->mutex);
  return now_;
}

bool ManualClock::fire_next(TimePoint limit) {
  std::vector<std::unique_ptr<detail::Completion>> due;
  {
    std::lock_guard lock(parking_->mutex);
    if (parking_->waiters.empty()) return false;
    const TimePoint deadline{Duration(parking_->waiters.front_order())};
    if (deadline > limit) return false;
    // set() may have moved past this deadline already; the timer still fires, but time never goes
    // back.
    if (deadline > now_) now_ = deadline;
    // With timers at 10, 10 and 20 and a limit of 30, this call wakes the first two.
    while (!parking_->waiters.empty() &&
           parking_->waiters.front_order() <= now_.time_since_epoch().count()) {
      due.push_back(parking_->waiters.pop_front());
    }
  }
  for (auto& completion : due) completion->complete({});
  return true;
}

void ManualClock::set(TimePoint time) {
  std::lock_guard lock(parking_->mutex);
  if (time > now_) now_ = time;
}

bool ManualClock::next_deadline(TimePoint& deadline) const {
  std::lock_guard lock(parking_->mutex);
  if (parking_->waiters.empty()) return false;
  deadline = TimePoint{Duration(parking_->waiters.front_order())};
  return true;
}

}  // namespace morvo::async

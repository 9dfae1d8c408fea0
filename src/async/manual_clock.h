#pragma once
// A clock that only moves when told to: the time source of a TestRuntime. Timers waiting on it
// (async::sleep_until and everything built on it) complete in deadline order as advance_to()
// passes their deadlines.

#include <cstdint>
#include <memory>
#include <mutex>

#include "async/detail/park.h"
#include "async/task.h"

namespace morvo::async {

class ManualClock {
 public:
  ManualClock() : parking_(std::make_shared<detail::Parking>()) {}

  [[nodiscard]] TimePoint now() const;

  // Awaitable: completes when the clock reaches `deadline` (at once when it already has).
  // Cancellable.
  [[nodiscard]] auto wait_until(TimePoint deadline) {
    return detail::park(
        parking_, [this, deadline] { return now_ >= deadline; },
        deadline.time_since_epoch().count());
  }

  // Moves the time to the earliest pending deadline if it is at or before `limit` and wakes
  // the timers due then. Returns false (and leaves the time alone) when none is due by
  // `limit`. The woken tasks run when their executor next runs handlers.
  bool fire_next(TimePoint limit);

  // Sets the time to `time` (never backwards) without waking anything; for the end of an
  // advance after every due timer has fired.
  void set(TimePoint time);

  // The earliest pending deadline, if any timer waits.
  [[nodiscard]] bool next_deadline(TimePoint& deadline) const;

 private:
  std::shared_ptr<detail::Parking> parking_;
  TimePoint now_{};  // guarded by parking_->mutex
};

}  // namespace morvo::async

#pragma once

#include <algorithm>
#include <atomic>
#include <chrono>

#include "audio/clock.h"

namespace morvo::audio {

// Stands in for the steady clock in tests: time moves only through advance() and sleep_for(),
// which returns at once after moving the time forward. Safe to use from several threads.
class FakeClock final : public Clock {
 public:
  TimePoint now() const override { return TimePoint(Duration(ticks_.load())); }
  void sleep_for(Duration duration) override {
    sleeps_.fetch_add(1);
    longest_sleep_.store(std::max(longest_sleep_.load(), duration.count()));
    advance(duration);
  }
  void advance(Duration duration) { ticks_.fetch_add(duration.count()); }
  int sleep_count() const { return sleeps_.load(); }
  // The longest single sleep so far (one thread's sleeps; several may race the maximum).
  Duration longest_sleep() const { return Duration(longest_sleep_.load()); }

 private:
  std::atomic<Duration::rep> ticks_{Duration(std::chrono::hours(1)).count()};
  std::atomic<int> sleeps_{0};
  std::atomic<Duration::rep> longest_sleep_{0};
};

}  // namespace morvo::audio

#pragma once
// Time as the capture thread and the frame pump see it: the steady clock in the program; a
// manual clock in tests, whose sleep only moves the time, so that the 180 s limit passes at once.

#include <atomic>
#include <chrono>
#include <thread>

namespace morvo::screen_capture {

class CaptureClock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;
  virtual ~CaptureClock() = default;
  [[nodiscard]] virtual TimePoint now() const = 0;
  virtual void sleep_for(Duration duration) = 0;
};

class SteadyCaptureClock final : public CaptureClock {
 public:
  TimePoint now() const override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration duration) override { std::this_thread::sleep_for(duration); }
};

// Moves only through sleep_for() and advance(); safe from several threads.
class ManualCaptureClock final : public CaptureClock {
 public:
  TimePoint now() const override { return TimePoint(Duration(ticks_.load())); }
  void sleep_for(Duration duration) override {
    advance(duration);
    std::this_thread::yield();
  }
  void advance(Duration duration) { ticks_.fetch_add(duration.count()); }

 private:
  std::atomic<Duration::rep> ticks_{Duration(std::chrono::hours(1)).count()};
};

}  // namespace morvo::screen_capture

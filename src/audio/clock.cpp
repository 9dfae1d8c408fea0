/*
 * Backs the clock interface with the standard library; the shared instance is built on first use,
 * thread-safely.
 */
#include "audio/clock.h"

#include <thread>

namespace morvo::audio {

Clock::TimePoint SteadyClock::now() const { return std::chrono::steady_clock::now(); }

void SteadyClock::sleep_for(Duration duration) { std::this_thread::sleep_for(duration); }

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

}  // namespace morvo::audio

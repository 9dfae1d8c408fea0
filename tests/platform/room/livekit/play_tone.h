#pragma once

// A steady tone from one of our clients, for the room tests that listen for it at the other side.

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>
#include <vector>

#include "async/task.h"
#include "async/time.h"
#include "platform/room/room.h"

namespace morvo::test {

// Feeds a tone at a quarter of full scale into `source`, 10 ms at a time, until `stop` (set from
// another thread) or until the source refuses a frame. Its pitch is what `frequency_hz` holds
// when a frame is made, so a test can tell the frames made after a step of its own from those
// made before.
inline async::Task<void> play_tone(std::shared_ptr<platform::room::AudioSource> source,
                                   const std::atomic<bool>& stop,
                                   const std::atomic<double>& frequency_hz) {
  std::vector<std::int16_t> frame(480);
  // Named: GCC 12 copies an aggregate built in braces inside a co_await expression bytewise.
  const platform::room::AudioFrameView view{frame};
  double phase = 0;  // in cycles, carried across a change of pitch
  async::Interval ticks(co_await async::current_time(), std::chrono::milliseconds(10));
  while (!stop) {
    const double step = frequency_hz.load() / 48000;
    for (auto& sample : frame) {
      sample = static_cast<std::int16_t>(8192 * std::sin(2 * std::numbers::pi * phase));
      phase = std::fmod(phase + step, 1.0);
    }
    if (!(co_await source->capture_frame(view)).ok()) co_return;
    (void)co_await ticks.tick();
  }
}

inline constexpr double kToneHz = 440;

// The same at a steady 440 Hz.
inline async::Task<void> play_tone(std::shared_ptr<platform::room::AudioSource> source,
                                   const std::atomic<bool>& stop) {
  static const std::atomic<double> frequency_hz{kToneHz};
  co_await play_tone(std::move(source), stop, frequency_hz);
}

}  // namespace morvo::test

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

// Feeds a 440 Hz tone at a quarter of full scale into `source`, 10 ms at a time, until `stop`
// (set from another thread) or until the source refuses a frame.
inline async::Task<void> play_tone(std::shared_ptr<platform::room::AudioSource> source,
                                   const std::atomic<bool>& stop) {
  std::vector<std::int16_t> frame(480);
  // Named: GCC 12 copies an aggregate built in braces inside a co_await expression bytewise.
  const platform::room::AudioFrameView view{frame};
  std::size_t n = 0;
  async::Interval ticks(co_await async::current_time(), std::chrono::milliseconds(10));
  while (!stop) {
    for (auto& sample : frame) {
      sample = static_cast<std::int16_t>(
          8192 * std::sin(2 * std::numbers::pi * 440.0 * static_cast<double>(n++) / 48000));
    }
    if (!(co_await source->capture_frame(view)).ok()) co_return;
    (void)co_await ticks.tick();
  }
}

}  // namespace morvo::test

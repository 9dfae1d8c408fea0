#pragma once

// A playing stream's latency as rig tests check it. One reading is how full the stream was at that
// instant. A stream that a loaded machine starved reads 0 (its server played past what was written)
// until it is fed again, which beside the sanitizer tests took longer than half a second; and a
// stream that has just been refilled after such a stall reads high for a moment (159 ms once, on a
// stream that asks for 40). So the check reads for at least half a second, on while fewer than ten
// readings were above 0 (for up to five seconds), and takes the median of those above 0. A latency
// that never reaches the reader reads 0 all along, and a stale timing update, which read 220-670
// ms, stays high for every reading.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

namespace morvo::test {

struct StreamLatency {
  std::int64_t median_us = -1;   // of the readings above 0; else the highest reading, 0 or -1
  std::int64_t highest_us = -1;  // printed beside the median, to tell a spike from a level
};

// `read` gives the latency in microseconds, or -1 while there is none.
template <typename Read>
StreamLatency stream_latency_us(Read read) {
  using namespace std::chrono_literals;
  constexpr std::size_t kEnough = 10;
  const auto start = std::chrono::steady_clock::now();
  StreamLatency result;
  std::vector<std::int64_t> positive;
  for (;;) {
    const std::int64_t now = read();
    result.highest_us = std::max(result.highest_us, now);
    if (now > 0) positive.push_back(now);
    const auto spent = std::chrono::steady_clock::now() - start;
    if (spent >= 5s || (spent >= 500ms && positive.size() >= kEnough)) break;
    std::this_thread::sleep_for(20ms);
  }
  if (positive.empty()) {
    result.median_us = result.highest_us;
  } else {
    const auto middle = positive.begin() + static_cast<std::ptrdiff_t>(positive.size() / 2);
    std::nth_element(positive.begin(), middle, positive.end());
    result.median_us = *middle;
  }
  return result;
}

}  // namespace morvo::test

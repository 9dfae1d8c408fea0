#pragma once

// A playing stream's latency as rig tests check it. One reading is how full the stream was at that
// instant, and a stream that a loaded machine starved reads 0 (its server played past what was
// written) until it is fed again, which beside the sanitizer tests took longer than half a second.
// So the check takes the highest reading over half a second, and reads on while that is still 0,
// for up to five seconds: a latency that never reaches the reader still reads 0 all along.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <thread>

namespace morvo::test {

// `read` gives the latency in microseconds, or -1 while there is none.
template <typename Read>
std::int64_t highest_stream_latency_us(Read read) {
  using namespace std::chrono_literals;
  const auto start = std::chrono::steady_clock::now();
  std::int64_t highest = -1;
  for (;;) {
    highest = std::max<std::int64_t>(highest, read());
    const auto spent = std::chrono::steady_clock::now() - start;
    if (spent >= 5s || (spent >= 500ms && highest > 0)) return highest;
    std::this_thread::sleep_for(20ms);
  }
}

}  // namespace morvo::test

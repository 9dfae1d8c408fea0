#pragma once

#include <atomic>
#include <chrono>

namespace morvo::audio {

// Time as the device loops see it. The real clock reads std::chrono::steady_clock and sleeps the
// calling thread; tests pass FakeClock (fake_clock.h) so that reopen pauses, device checks and
// frame timings run without waiting.
class Clock {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual TimePoint now() const = 0;
  virtual void sleep_for(Duration duration) = 0;
};

class SteadyClock final : public Clock {
 public:
  TimePoint now() const override;
  void sleep_for(Duration duration) override;
};

// The one real clock of the process.
Clock& steady_clock();

// The fixed delays of the audio device loops, in one place so that tests can shorten them.
struct AudioDelays {
  // Playback output: how often the open stream is watched for errors, device choice and stop.
  std::chrono::milliseconds watch_tick{50};
  // Both device loops: how often the wanted device is resolved again (it may have returned, or
  // the system default may have changed).
  std::chrono::milliseconds device_check{2000};
  // Pause before reopening after a stream error, a closed block channel or a changed device.
  std::chrono::milliseconds reopen_pause{300};
  // Pause between failed open attempts.
  std::chrono::milliseconds failed_open_retry{1000};
  // Capture: longest wait for the next block before looking at the flags again.
  std::chrono::milliseconds block_wait{100};
  // Capture: audio kept, beyond the device's largest block, when frame handling has fallen
  // behind; older samples are dropped. One device period: a stall costs audio once instead of
  // reaching the sender's cushion as delay that stays.
  std::chrono::milliseconds capture_backlog{10};
  // Stand-alone microphone: how long the starter waits for the thread's first reply.
  std::chrono::milliseconds start_reply_wait{5000};
};

// Frame processing at or above this share of the 10 ms frame period counts as slow.
inline constexpr std::chrono::microseconds kSlowFrame{8000};

}  // namespace morvo::audio

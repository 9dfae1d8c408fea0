#pragma once
// The call's queue of soundboard samples (16-bit, 48 kHz, mono): clips are appended at the back
// and a pump takes 10 ms from the front. The mutex is held only for one append or one take.

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace morvo::voice_engine {

struct SoundboardQueue {
  std::mutex mutex;
  std::deque<std::int16_t> samples;  // guarded by mutex
  bool pump_ended = false;           // guarded by mutex; set when nothing plays the queue any more
};

using SharedSoundboardQueue = std::shared_ptr<SoundboardQueue>;

}  // namespace morvo::voice_engine

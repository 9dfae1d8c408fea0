#pragma once
// The call's soundboard clips (16-bit, 48 kHz, mono) on their way to the pump, which takes 10 ms
// from the front every 10 ms.
//
// A clip is queued as soon as its command has its announced length, before its samples are all
// there (see SoundboardClip): the pump plays it as far as it has been written, plays silence for
// a frame that finds it begun and waiting for more, and holds the clips behind it until it has
// ended, so two clips never interleave. The lock is held only to queue a clip, or for the pump to
// take every waiting clip at once (a swap), never across a copy of samples; so the writing of a
// long clip (up to a minute, 2.88 M samples) never holds up the pump. Finished clips are freed by
// the pump, outside the lock.
//
// The queue drains in real time, so a page that sends clips faster than that would grow it
// without end: what waits (including the unplayed rest of the clip playing) is capped, counted on
// the clips' announced lengths, and a clip that would pass the cap is refused whole.
//
// Threads: push() from any thread (the commands); take() and end() from the pump only.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>

#include "audio/audio_constants.h"
#include "voice_engine/soundboard_clip.h"

namespace morvo::voice_engine {

// Three minutes at 48 kHz: three of the longest clips a page may send.
inline constexpr std::size_t kMaxQueuedSoundboardSamples = std::size_t{audio::kMixRateHz} * 60 * 3;

class SoundboardQueue {
 public:
  using SharedClip = std::shared_ptr<const SoundboardClip>;

  enum class PushResult : std::uint8_t {
    queued,
    full,   // the clip would take the queue past its cap; it is dropped
    ended,  // the pump has ended; the clip is dropped
  };

  explicit SoundboardQueue(std::size_t max_queued_samples = kMaxQueuedSoundboardSamples)
      : max_queued_(max_queued_samples) {}

  // Queues a clip behind the others, counting its whole capacity against the cap.
  [[nodiscard]] PushResult push(SharedClip clip);

  // Fills `frame` from the front of the queued clips, the rest with silence; false when no clip
  // was playing (a clip that has begun and waits for more samples is). The pump only.
  bool take(std::span<std::int16_t> frame);

  // Nothing plays the queue any more: later pushes fail. The pump only.
  void end();

 private:
  const std::size_t max_queued_;
  // Samples pushed (by capacity) and not yet taken. Grows under mutex_ (so two pushes cannot both
  // pass the cap); the pump lowers it as it takes samples and, as a clip ends, by what never came,
  // without the lock.
  std::atomic<std::size_t> queued_{0};

  std::mutex mutex_;
  std::deque<SharedClip> waiting_;  // guarded by mutex_
  bool ended_ = false;              // guarded by mutex_

  // The pump's own: clips taken from waiting_, and the read position in the first one.
  std::deque<SharedClip> playing_;
  std::size_t position_ = 0;
};

using SharedSoundboardQueue = std::shared_ptr<SoundboardQueue>;

}  // namespace morvo::voice_engine

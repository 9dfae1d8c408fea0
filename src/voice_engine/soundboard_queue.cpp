#include "voice_engine/soundboard_queue.h"

#include <algorithm>
#include <utility>

namespace morvo::voice_engine {

SoundboardQueue::PushResult SoundboardQueue::push(SharedClip clip) {
  std::lock_guard lock(mutex_);
  if (ended_) return PushResult::ended;
  const std::size_t queued = queued_.load(std::memory_order_relaxed);
  if (clip->capacity() > max_queued_ - std::min(queued, max_queued_)) return PushResult::full;
  queued_.fetch_add(clip->capacity(), std::memory_order_relaxed);
  waiting_.push_back(std::move(clip));
  return PushResult::queued;
}

bool SoundboardQueue::take(std::span<std::int16_t> frame) {
  std::fill(frame.begin(), frame.end(), std::int16_t{0});
  bool playing = false;
  std::size_t filled = 0;
  while (filled < frame.size()) {
    if (playing_.empty()) {
      std::lock_guard lock(mutex_);
      std::swap(playing_, waiting_);
      if (playing_.empty()) break;
    }
    const SoundboardClip& clip = *playing_.front();
    const bool finished = clip.finished();  // first: then `written` is final
    const std::size_t written = clip.written();
    const std::size_t n = std::min(frame.size() - filled, written - position_);
    std::copy_n(clip.samples() + position_, n, frame.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += n;
    position_ += n;
    queued_.fetch_sub(n, std::memory_order_relaxed);
    playing = playing || n > 0;
    if (position_ < written) break;  // the frame is full
    if (!finished) {
      // Its samples are late: silence for the rest of this frame, and the clip goes on (the
      // clips behind it wait) once they come. One that has not begun is not playing yet.
      playing = playing || position_ > 0;
      break;
    }
    queued_.fetch_sub(clip.capacity() - written, std::memory_order_relaxed);
    playing_.pop_front();
    position_ = 0;
  }
  return playing;
}

void SoundboardQueue::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

}  // namespace morvo::voice_engine

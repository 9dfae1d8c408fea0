#include "voice_engine/soundboard_queue.h"

#include <algorithm>
#include <utility>

namespace morvo::voice_engine {

SoundboardQueue::PushResult SoundboardQueue::push(Clip clip) {
  std::lock_guard lock(mutex_);
  if (ended_) return PushResult::ended;
  const std::size_t queued = queued_.load(std::memory_order_relaxed);
  if (clip.size() > max_queued_ - std::min(queued, max_queued_)) return PushResult::full;
  queued_.fetch_add(clip.size(), std::memory_order_relaxed);
  waiting_.push_back(std::move(clip));
  return PushResult::queued;
}

bool SoundboardQueue::take(std::span<std::int16_t> frame) {
  std::fill(frame.begin(), frame.end(), std::int16_t{0});
  if (playing_.empty()) {
    std::lock_guard lock(mutex_);
    std::swap(playing_, waiting_);
  }
  bool had_samples = false;
  std::size_t filled = 0;
  while (!playing_.empty() && filled < frame.size()) {
    const Clip& clip = playing_.front();
    const std::size_t n = std::min(frame.size() - filled, clip.size() - position_);
    std::copy_n(clip.begin() + static_cast<std::ptrdiff_t>(position_), n,
                frame.begin() + static_cast<std::ptrdiff_t>(filled));
    filled += n;
    position_ += n;
    queued_.fetch_sub(n, std::memory_order_relaxed);
    had_samples = had_samples || n > 0;
    if (position_ == clip.size()) {
      playing_.pop_front();
      position_ = 0;
      if (playing_.empty() && filled < frame.size()) {
        std::lock_guard lock(mutex_);
        std::swap(playing_, waiting_);
      }
    }
  }
  return had_samples;
}

void SoundboardQueue::end() {
  std::lock_guard lock(mutex_);
  ended_ = true;
}

SoundboardQueue::Clip decode_clip(std::span<const std::uint8_t> body) {
  SoundboardQueue::Clip clip(body.size() / 2);
  for (std::size_t i = 0; i < clip.size(); ++i) {
    clip[i] =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(body[2 * i] | (body[2 * i + 1] << 8)));
  }
  return clip;
}

}  // namespace morvo::voice_engine

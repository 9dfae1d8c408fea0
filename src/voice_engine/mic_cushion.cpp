/*
 * Evens out microphone frames that arrive irregularly, so that each tick has one to send. Arrivals
 * set a target depth from recent gaps; ticks wait for that depth, then send one frame each and
 * record the lowest level left, from which arrivals work out how many near-silent frames may be
 * dropped.
 */
#include "voice_engine/mic_cushion.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

namespace morvo::voice_engine {

void MicCushion::reset_for_mute() {
  queue_.clear();
  primed_ = false;
  // Cleared so that the muted time does not count as an arrival gap.
  last_arrival_ms_.reset();
  allowance_ = 0;
}

void MicCushion::on_frame(Frame frame, std::uint64_t now_ms, bool muted) {
  if (muted) {
    reset_for_mute();
    return;
  }
  if (now_ms >= window_start_ms_ + kWindowMs) {
    window_start_ms_ = now_ms;
    // A lowest level of 4 over the last two windows allows 3 drops; kUnlimited means that neither
    // window sent a frame.
    const std::uint64_t m = std::min(current_min_level_, previous_min_level_);
    allowance_ = (m == 0 || m == kUnlimited) ? 0 : m - 1;
    previous_max_gap_ms_ = current_max_gap_ms_;
    current_max_gap_ms_ = 0;
    previous_min_level_ = current_min_level_;
    current_min_level_ = kUnlimited;
  }
  if (last_arrival_ms_)
    current_max_gap_ms_ = std::max(current_max_gap_ms_, now_ms - *last_arrival_ms_);
  last_arrival_ms_ = now_ms;
  // The longest recent gap in whole frames (halves down), 1 to 9, plus one.
  const std::uint64_t gap_frames = (std::max(previous_max_gap_ms_, current_max_gap_ms_) + 4) / 10;
  // A 25 ms gap gives 29 / 10 = 2 and a target of 3; 26 ms gives a target of 4.
  target_ = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(std::max<std::uint64_t>(gap_frames, 1), 9) + 1);

  queue_.push_back(std::move(frame));
  if (queue_.size() > target_ + kHeadroomFrames) {
    while (queue_.size() > target_) queue_.pop_front();
  }
}

std::span<const std::int16_t> MicCushion::on_tick(bool muted) {
  if (muted) {
    reset_for_mute();
    return silence_;
  }
  if (!primed_ && queue_.size() < target_) return silence_;  // still filling: no gap
  if (allowance_ > 0 && queue_.size() >= 2 &&
      std::all_of(queue_.front().begin(), queue_.front().end(),
                  [](std::int16_t s) { return std::abs(s) < kNearSilent; })) {
    queue_.pop_front();
    --allowance_;
  }
  if (queue_.empty()) {
    // Later ticks return at the filling check until the target is reached, so one dry spell counts
    // as one gap.
    primed_ = false;
    ++send_gaps_;
    return silence_;
  }
  // The returned span views this buffer and lasts only until the next frame is sent.
  sending_ = std::move(queue_.front());
  queue_.pop_front();
  primed_ = true;
  current_min_level_ = std::min<std::uint64_t>(current_min_level_, queue_.size());
  if (sending_.size() != audio::kFrameSamples) sending_.resize(audio::kFrameSamples, 0);
  return sending_;
}

}  // namespace morvo::voice_engine

#pragma once

// The microphone sender's cushion: frames from the microphone thread arrive whenever the device
// delivers them, the room's audio source wants exactly one every 10 ms. The cushion keeps a
// target of 2 to 10 frames, sized from the longest arrival gap of the last two 5 s windows,
// sends silence while it fills or runs dry (counting the gaps), caps itself at target + 10
// frames, and sheds near-silent frames when the gaps have shrunk so that latency is taken out
// of silence rather than speech. Plain state, used by one task.

#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "audio/audio_constants.h"

namespace morvo::voice_engine {

class MicCushion {
 public:
  using Frame = std::vector<std::int16_t>;
  static constexpr std::uint32_t kWindowMs = 5000;
  static constexpr std::size_t kHeadroomFrames = 10;
  static constexpr std::int16_t kNearSilent = 32;  // |sample| below this counts as silence

  // A frame arrived at `now_ms` (milliseconds since the sender started).
  void on_frame(Frame frame, std::uint64_t now_ms, bool muted);
  // A 10 ms tick: the frame to send now (silence when there is nothing to send). Valid until the
  // next call.
  std::span<const std::int16_t> on_tick(bool muted);

  std::uint32_t target() const { return target_; }
  std::uint32_t send_gaps() const { return send_gaps_; }
  std::size_t queued() const { return queue_.size(); }
  bool primed() const { return primed_; }
  std::uint64_t drop_allowance() const { return allowance_; }

 private:
  static constexpr std::uint64_t kUnlimited = std::numeric_limits<std::uint64_t>::max();
  void reset_for_mute();

  std::deque<Frame> queue_;
  std::uint32_t target_ = 2;
  bool primed_ = false;
  std::uint32_t send_gaps_ = 0;
  std::optional<std::uint64_t> last_arrival_ms_;
  std::uint64_t window_start_ms_ = 0;
  std::uint64_t current_max_gap_ms_ = 0;
  std::uint64_t previous_max_gap_ms_ = 0;
  std::uint64_t current_min_level_ = kUnlimited;
  std::uint64_t previous_min_level_ = kUnlimited;
  std::uint64_t allowance_ = 0;
  Frame sending_;
  const std::array<std::int16_t, audio::kFrameSamples> silence_{};
};

}  // namespace morvo::voice_engine

#pragma once

// The microphone's own background, followed from the frames captured, and noise at its level.
// The echo canceller must take one far-end block per microphone frame to stay in step; for the
// frames a capture gap never brought, noise at the background's level stands in. Digital
// silence there taught the canceller's suppressor that the microphone has no background: it then
// took the real one away with the echo for the rest of the call (about 10 dB of it) and the near
// talker lost half a decibel in double talk.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

namespace morvo::native_mic {

class BackgroundLevel {
 public:
  // Follows the quietest frames: down at once, up by at most 1 dB a second, so speech and
  // echo (whose pauses show the background) never count. Digital silence is no background.
  void observe(std::span<const float> frame) {
    if (frame.empty()) return;
    double sum = 0.0;
    for (const float s : frame) sum += static_cast<double>(s) * s;
    const auto rms = static_cast<float>(std::sqrt(sum / static_cast<double>(frame.size())));
    if (rms <= 0.0f) return;
    rms_ = rms_ <= 0.0f || rms < rms_ ? rms : std::min(rms, rms_ * kRisePerFrame);
  }

  // `samples` (16-bit scale) become white noise at the background's level; silence before
  // any frame was seen.
  void fill(std::span<std::int16_t> samples) {
    // A uniform value in [-a, a] has an RMS of a / sqrt(3).
    const float amplitude = rms_ * 32768.0f * std::sqrt(3.0f);
    for (auto& sample : samples) {
      state_ ^= state_ << 13;
      state_ ^= state_ >> 17;
      state_ ^= state_ << 5;
      const float unit = static_cast<float>(state_) / 2147483648.0f - 1.0f;  // [-1, 1)
      sample = static_cast<std::int16_t>(std::clamp(unit * amplitude, -32768.0f, 32767.0f));
    }
  }

  // Full scale 1.0; 0 before any frame.
  float rms() const { return rms_; }

 private:
  static constexpr float kRisePerFrame = 1.00115f;  // 1 dB a second at 100 frames a second
  float rms_ = 0.0f;
  std::uint32_t state_ = 0x9E3779B9u;
};

}  // namespace morvo::native_mic

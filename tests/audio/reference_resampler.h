/*
 * Converts a stream of samples from one rate to another with a windowed sinc of 32 taps, computed
 * afresh for each output. process appends its block to history_, emits outputs while enough
 * look-ahead is buffered, then drops the samples no later output can reach. position_ and history_
 * carry over between calls, so a stream may be cut into blocks anywhere.
 */
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace morvo::audio::testing {

// The resampler written the plain way: every tap's kernel evaluated on the fly, the input kept
// as floats. The production Resampler must reproduce its output; tests and benchmarks compare
// against it.
class ReferenceResampler {
 public:
  // The 16 zeros in history_ match position_ starting at 16, so the first output sits on the first
  // input sample. For 48000 to 44100, cutoff_ is 0.91875 * 0.94 = 0.863625.
  ReferenceResampler(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz)
      : step_(static_cast<double>(input_rate_hz) / static_cast<double>(output_rate_hz)),
        cutoff_(std::min(static_cast<double>(output_rate_hz) / input_rate_hz, 1.0) * 0.94),
        passthrough_(input_rate_hz == output_rate_hz),
        history_(16, 0.0f) {}

  void process(std::span<const float> block, std::vector<float>& out) {
    if (passthrough_) {
      out.insert(out.end(), block.begin(), block.end());
      return;
    }
    history_.insert(history_.end(), block.begin(), block.end());
    const double length = static_cast<double>(history_.size());
    // The furthest tap reads floor(position_) + 16, which must lie inside history_. At the start
    // that takes 33 entries: 16 zeros and 17 input samples.
    while (length > position_ + 16.0) {
      const auto base = static_cast<std::int64_t>(std::floor(position_));
      double acc = 0.0;
      for (std::int64_t k = -15; k <= 16; ++k) {
        const std::int64_t i = base + k;
        const double d = static_cast<double>(i) - position_;
        double weight = 0.0;
        if (std::fabs(d) < 16.0) {
          const double x = d * 3.141592653589793;
          const double y = x * cutoff_;
          // sin(y) / y tends to 1 at zero, where the division would give NaN.
          const double kernel = std::fabs(y) < 1e-9 ? cutoff_ : std::sin(y) / y * cutoff_;
          const double window = (std::cos(x * 0.0625) + 1.0) * 0.5;
          weight = window * kernel;
        }
        acc += weight * static_cast<double>(history_[static_cast<std::size_t>(i)]);
      }
      out.push_back(static_cast<float>(acc));
      position_ += step_;
    }
    // Sixteen samples stay in front of the position, enough for the tap at -15. From 500.3, 484
    // are dropped and the position becomes 16.3, keeping its fraction.
    const double drop = std::floor(position_) - 16.0;
    if (drop > 0.0) {
      history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
      position_ -= drop;
    }
  }

 private:
  double step_;
  double cutoff_;
  bool passthrough_;
  double position_ = 16.0;
  std::vector<float> history_;
};

}  // namespace morvo::audio::testing

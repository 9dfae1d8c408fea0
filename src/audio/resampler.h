#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "audio/resampler_kernel.h"

namespace morvo::audio {

// Converts a stream of mono float samples from one rate to another with a 32-tap windowed-sinc
// interpolator (Hann window of half-width 16 input samples, cutoff at 0.94 of the narrower
// Nyquist band). Input comes in blocks of any length; output is appended to the caller's
// sequence as soon as 16 input samples of look-ahead are buffered. The first output sample
// corresponds to the first input sample. Equal rates are a plain copy.
//
// When the rate ratio reduces to at most kMaxPhases output phases (44.1k, 48k, 96k and the other
// usual rates), the kernel weights of every phase are computed once at construction; other ratios
// evaluate the kernel per tap. Both give the same samples. One resampler per stream, used by one
// thread; process() allocates only while a block is longer than any before it.
class Resampler {
 public:
  static constexpr std::size_t kTaps = 32;
  static constexpr std::size_t kHalfWidth = 16;
  static constexpr std::uint32_t kMaxPhases = 1024;

  Resampler(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz);

  void process(std::span<const float> block, std::vector<float>& out);

  bool passthrough() const { return passthrough_; }
  bool uses_phase_table() const { return phases_ != 0; }
  // Input samples per output sample.
  double step() const { return walk_.step; }
  // Cutoff as a fraction of the input's Nyquist band.
  double cutoff() const { return cutoff_; }

 private:
  // Kernel weight of the tap at distance d (input samples) from the read position.
  double weight(double d) const;
  double interpolate_on_the_fly(std::size_t base, double fraction) const;

  double cutoff_;
  bool passthrough_;
  ResamplerWalk walk_;
  // Input samples from floor(position) - 16 on.
  std::vector<float> history_;
  // Phase table: phases + 1 rows of kTaps weights, row p for a fractional position p / phases
  // (row phases covers a float position a rounding error below the next integer). Empty when
  // the ratio has too many phases.
  std::uint32_t phases_ = 0;
  std::vector<float> table_;
  ResamplerTableRun table_run_ = nullptr;
};

}  // namespace morvo::audio

#include "native_mic/resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace morvo::native_mic {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCutoffShare = 0.94;
// Largest distance between the read position and a table phase for which the table row is used;
// the weights then differ from the exact kernel by far less than float rounding of the output.
constexpr double kPhaseTolerance = 1e-9;
constexpr std::size_t kHistoryReserve = 2 * Resampler::kHalfWidth + 8192;

}  // namespace

Resampler::Resampler(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz)
    : step_(static_cast<double>(input_rate_hz) / static_cast<double>(output_rate_hz)),
      cutoff_(std::min(static_cast<double>(output_rate_hz) / static_cast<double>(input_rate_hz),
                       1.0) *
              kCutoffShare),
      // A rate of 0 is no rate at all; copying keeps the stream flowing instead of dividing by 0.
      passthrough_(input_rate_hz == output_rate_hz || input_rate_hz == 0 || output_rate_hz == 0) {
  if (passthrough_) return;
  history_.reserve(kHistoryReserve);
  history_.assign(kHalfWidth, 0.0);

  // The read position advances by input/output = p/q input samples per output sample, so its
  // fractional part only takes the values k/q.
  const std::uint32_t divisor = std::gcd(input_rate_hz, output_rate_hz);
  const std::uint32_t q = divisor == 0 ? 0 : output_rate_hz / divisor;
  if (q == 0 || q > kMaxPhases) return;
  phases_ = q;
  table_.resize(static_cast<std::size_t>(q + 1) * kTaps);
  for (std::uint32_t p = 0; p <= q; ++p) {
    const double fraction = static_cast<double>(p) / static_cast<double>(q);
    for (std::size_t t = 0; t < kTaps; ++t) {
      const double k = static_cast<double>(t) - static_cast<double>(kHalfWidth - 1);
      table_[p * kTaps + t] = weight(k - fraction);
    }
  }
}

double Resampler::weight(double d) const {
  if (std::fabs(d) >= static_cast<double>(kHalfWidth)) return 0.0;
  const double x = d * kPi;
  const double y = x * cutoff_;
  const double kernel = std::fabs(y) < 1e-9 ? cutoff_ : std::sin(y) / y * cutoff_;
  const double window = (std::cos(x * 0.0625) + 1.0) * 0.5;
  return window * kernel;
}

double Resampler::interpolate(std::size_t base, double fraction) const {
  // Taps cover history indices base - 15 .. base + 16.
  const double* samples = history_.data() + base - (kHalfWidth - 1);
  const double* weights = nullptr;
  if (phases_ != 0) {
    const double scaled = fraction * static_cast<double>(phases_);
    const double row = std::nearbyint(scaled);
    if (std::fabs(scaled - row) <= kPhaseTolerance * static_cast<double>(phases_)) {
      weights = table_.data() + static_cast<std::size_t>(row) * kTaps;
    }
  }
  if (weights != nullptr) {
    // Four running sums keep the multiply-adds independent so they pipeline and vectorise.
    double acc[4] = {0.0, 0.0, 0.0, 0.0};
    for (std::size_t t = 0; t < kTaps; t += 4) {
      acc[0] += weights[t] * samples[t];
      acc[1] += weights[t + 1] * samples[t + 1];
      acc[2] += weights[t + 2] * samples[t + 2];
      acc[3] += weights[t + 3] * samples[t + 3];
    }
    return (acc[0] + acc[2]) + (acc[1] + acc[3]);
  }
  double acc = 0.0;
  for (std::size_t t = 0; t < kTaps; ++t) {
    const double k = static_cast<double>(t) - static_cast<double>(kHalfWidth - 1);
    acc += weight(k - fraction) * samples[t];
  }
  return acc;
}

void Resampler::process(std::span<const float> block, std::vector<float>& out) {
  if (passthrough_) {
    out.insert(out.end(), block.begin(), block.end());
    return;
  }
  history_.insert(history_.end(), block.begin(), block.end());
  const double length = static_cast<double>(history_.size());
  while (length > position_ + static_cast<double>(kHalfWidth)) {
    const double floor_position = std::floor(position_);
    const auto base = static_cast<std::size_t>(floor_position);
    out.push_back(static_cast<float>(interpolate(base, position_ - floor_position)));
    position_ += step_;
  }
  const double keep_from = std::floor(position_) - static_cast<double>(kHalfWidth);
  if (keep_from > 0.0) {
    const auto drop = static_cast<std::size_t>(keep_from);
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
    position_ -= static_cast<double>(drop);
  }
}

}  // namespace morvo::native_mic

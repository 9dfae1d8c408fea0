#include "audio/resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace morvo::audio {
namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kCutoffShare = 0.94;
constexpr std::size_t kHistoryReserve = 2 * Resampler::kHalfWidth + 8192;

}  // namespace

Resampler::Resampler(std::uint32_t input_rate_hz, std::uint32_t output_rate_hz)
    : cutoff_(
          std::min(static_cast<double>(output_rate_hz) / static_cast<double>(input_rate_hz), 1.0) *
          kCutoffShare),
      // A rate of 0 is no rate at all; copying keeps the stream flowing instead of dividing by 0.
      passthrough_(input_rate_hz == output_rate_hz || input_rate_hz == 0 || output_rate_hz == 0) {
  walk_.step = static_cast<double>(input_rate_hz) / static_cast<double>(output_rate_hz);
  walk_.position = static_cast<double>(kHalfWidth);
  if (passthrough_) return;
  history_.reserve(kHistoryReserve);
  history_.assign(kHalfWidth, 0.0f);

  // The read position advances by input/output = p/q input samples per output sample, so its
  // fractional part only takes the values k/q.
  const std::uint32_t divisor = std::gcd(input_rate_hz, output_rate_hz);
  const std::uint32_t p = input_rate_hz / divisor;
  const std::uint32_t q = output_rate_hz / divisor;
  if (q > kMaxPhases) return;
  phases_ = q;
  walk_.exact_base = kHalfWidth;
  walk_.phase = 0;
  walk_.whole_step = p / q;
  walk_.phase_step = p % q;
  walk_.phases = q;
  table_run_ = resampler_table_run();
  table_.resize(static_cast<std::size_t>(q + 1) * kTaps);
  for (std::uint32_t row = 0; row <= q; ++row) {
    const double fraction = static_cast<double>(row) / static_cast<double>(q);
    for (std::size_t t = 0; t < kTaps; ++t) {
      const double k = static_cast<double>(t) - static_cast<double>(kHalfWidth - 1);
      table_[row * kTaps + t] = static_cast<float>(weight(k - fraction));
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

double Resampler::interpolate_on_the_fly(std::size_t base, double fraction) const {
  // Taps cover history indices base - 15 .. base + 16.
  const float* samples = history_.data() + base - (kHalfWidth - 1);
  double acc = 0.0;
  for (std::size_t t = 0; t < kTaps; ++t) {
    const double k = static_cast<double>(t) - static_cast<double>(kHalfWidth - 1);
    acc += weight(k - fraction) * static_cast<double>(samples[t]);
  }
  return acc;
}

void Resampler::process(std::span<const float> block, std::vector<float>& out) {
  if (passthrough_) {
    out.insert(out.end(), block.begin(), block.end());
    return;
  }
  history_.insert(history_.end(), block.begin(), block.end());
  // The float position decides how many samples come out of each call and which input sample
  // each starts from, as a plain float walk would.
  const double length = static_cast<double>(history_.size());
  const double ahead = length - static_cast<double>(kHalfWidth) - walk_.position;
  if (ahead <= 0.0) return;
  const std::size_t start = out.size();
  std::size_t room = static_cast<std::size_t>(ahead / walk_.step) + 2;
  out.resize(start + room);
  std::size_t written = 0;
  while (length > walk_.position + static_cast<double>(kHalfWidth)) {
    if (written == room) {
      room += 16;
      out.resize(start + room);
    }
    if (table_run_ != nullptr) {
      written += table_run_(walk_, length, history_.data(), table_.data(),
                            out.data() + start + written, room - written);
      if (written == room || !(length > walk_.position + static_cast<double>(kHalfWidth))) continue;
    }
    // No table for this ratio, or (never seen in practice) the float and exact positions apart.
    const auto base = static_cast<std::size_t>(walk_.position);  // position >= 16
    out[start + written++] = static_cast<float>(
        interpolate_on_the_fly(base, walk_.position - static_cast<double>(base)));
    walk_.position += walk_.step;
    if (table_run_ != nullptr) {
      // Resynchronise the exact position with the float one.
      walk_.exact_base = static_cast<std::uint64_t>(walk_.position);
      auto phase = static_cast<std::uint32_t>(
          std::lround((walk_.position - static_cast<double>(walk_.exact_base)) * phases_));
      if (phase >= phases_) {
        phase = 0;
        ++walk_.exact_base;
      }
      walk_.phase = phase;
    }
  }
  out.resize(start + written);
  const double keep_from = std::floor(walk_.position) - static_cast<double>(kHalfWidth);
  if (keep_from > 0.0) {
    const auto drop = static_cast<std::size_t>(keep_from);
    history_.erase(history_.begin(), history_.begin() + static_cast<std::ptrdiff_t>(drop));
    walk_.position -= static_cast<double>(drop);
    if (table_run_ != nullptr) walk_.exact_base -= drop;
  }
}

}  // namespace morvo::audio

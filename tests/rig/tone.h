#pragma once

// Measuring a recorded sine tone: frequency from the rising zero crossings (interpolated between
// samples), amplitude from the RMS. Good to a fraction of a hertz over half a second of a clean
// tone, which is what the rig's null devices deliver.

#include <cmath>
#include <cstddef>
#include <optional>
#include <span>

namespace morvo::test {

struct ToneMeasure {
  double frequency_hz = 0.0;
  double amplitude = 0.0;  // peak of the equivalent sine: RMS × √2
};

// Index of the first sample whose magnitude reaches `threshold`, if any.
inline std::optional<std::size_t> tone_onset(std::span<const float> samples, float threshold) {
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) >= threshold) return i;
  }
  return std::nullopt;
}

// The longest stretch of `samples` that no dropout breaks. A dropout is a run of at least
// `min_gap` samples whose magnitude stays below `quiet`: the silence that a sound server plays
// when a starved client (or recorder) had nothing ready, on a busy machine often as many gaps
// of a fraction of a millisecond. A tone gets quiet only for a sample or two around each zero
// crossing, so a gap a few samples long never cuts the tone itself; measuring inside the stretch
// measures what was played, not the scheduler's share.
inline std::span<const float> longest_unbroken(std::span<const float> samples, float quiet,
                                               std::size_t min_gap) {
  std::size_t best_from = 0, best_size = 0;
  std::size_t from = 0, quiet_run = 0;
  for (std::size_t i = 0; i <= samples.size(); ++i) {
    const bool end = i == samples.size();
    if (!end && std::fabs(samples[i]) < quiet) {
      ++quiet_run;
      continue;
    }
    if (end || quiet_run >= min_gap) {
      // The stretch ends where the dropout began; the next starts at this loud sample.
      const std::size_t until = i - quiet_run;
      if (until > from && until - from > best_size) {
        best_from = from;
        best_size = until - from;
      }
      from = i;
    }
    quiet_run = 0;
  }
  return samples.subspan(best_from, best_size);
}

inline ToneMeasure measure_tone(std::span<const float> samples, double sample_rate_hz) {
  ToneMeasure m;
  if (samples.size() < 2) return m;
  double first = -1.0;
  double last = -1.0;
  std::size_t crossings = 0;
  double energy = 0.0;
  for (std::size_t i = 0; i < samples.size(); ++i) energy += double(samples[i]) * samples[i];
  for (std::size_t i = 1; i < samples.size(); ++i) {
    if (samples[i - 1] < 0.0f && samples[i] >= 0.0f) {
      const double frac = samples[i - 1] / double(samples[i - 1] - samples[i]);
      const double at = double(i - 1) + frac;
      if (first < 0.0) first = at;
      last = at;
      ++crossings;
    }
  }
  if (crossings >= 2) m.frequency_hz = double(crossings - 1) * sample_rate_hz / (last - first);
  m.amplitude = std::sqrt(energy / double(samples.size())) * std::sqrt(2.0);
  return m;
}

}  // namespace morvo::test

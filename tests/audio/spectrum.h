#pragma once

#include <cassert>
#include <cmath>
#include <complex>
#include <numbers>
#include <span>
#include <vector>

namespace morvo::audio::testing {

// In-place iterative radix-2 FFT; the size must be a power of two.
inline void fft(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  assert(n != 0 && (n & (n - 1)) == 0);
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = -2.0 * std::numbers::pi / static_cast<double>(len);
    const std::complex<double> unit(std::cos(angle), std::sin(angle));
    for (std::size_t i = 0; i < n; i += len) {
      std::complex<double> w(1.0);
      for (std::size_t k = 0; k < len / 2; ++k) {
        const auto u = a[i + k];
        const auto v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
        w *= unit;
      }
    }
  }
}

// Amplitude of the sine component near `frequency_hz` in `samples` (a power-of-two count),
// measured with a Hann window by summing the energy of the bins around it, so the result does
// not depend on where the tone falls between bins.
inline double tone_amplitude(std::span<const float> samples, double sample_rate_hz,
                             double frequency_hz) {
  const std::size_t n = samples.size();
  std::vector<std::complex<double>> spectrum(n);
  double window_energy = 0.0;
  for (std::size_t i = 0; i < n; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) /
                                          static_cast<double>(n));
    spectrum[i] = w * static_cast<double>(samples[i]);
    window_energy += w * w;
  }
  fft(spectrum);
  const double bin = frequency_hz * static_cast<double>(n) / sample_rate_hz;
  const auto centre = static_cast<long>(std::lround(bin));
  double energy = 0.0;
  for (long k = centre - 4; k <= centre + 4; ++k) {
    if (k > 0 && k < static_cast<long>(n / 2))
      energy += std::norm(spectrum[static_cast<std::size_t>(k)]);
  }
  return std::sqrt(4.0 * energy / (static_cast<double>(n) * window_energy));
}

}  // namespace morvo::audio::testing

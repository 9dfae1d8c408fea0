#pragma once

// A few seconds of a speech-ish signal over noise at 48 kHz, 16-bit scale, for feeding the
// processing benchmarks something like what a microphone delivers.

#include <cmath>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace morvo::bench_signal {

inline std::vector<float> voice_over_noise(std::size_t samples, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> noise(0.0f, 300.0f);
  std::vector<float> out(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    const float t = static_cast<float>(i) / 48000.0f;
    const float syllables = 0.5f + 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 4.0f * t);
    float voice = 0.0f;
    for (int h = 1; h <= 12; ++h) {
      voice += std::sin(2.0f * std::numbers::pi_v<float> * 130.0f * static_cast<float>(h) * t) /
               static_cast<float>(h);
    }
    out[i] = 3000.0f * syllables * voice + noise(rng);
  }
  return out;
}

}  // namespace morvo::bench_signal

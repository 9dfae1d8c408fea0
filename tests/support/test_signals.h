#pragma once

// Deterministic test signals at 48 kHz: a speech-like voice (pulse train through moving
// formant resonators, in syllables with pauses), white noise, and level helpers.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

namespace morvo::test_signals {

inline constexpr int kRateHz = 48000;
inline constexpr std::size_t kFrame = 480;

struct Voice {
  float pitch_hz;       // mean fundamental
  float formant_scale;  // 1.0 adult male-ish, ~1.2 for a higher voice
  unsigned seed;
};

// Speech-like signal of `samples` samples with RMS over its voiced parts near `rms`.
inline std::vector<float> speech_like(std::size_t samples, const Voice& voice, float rms) {
  static constexpr float kVowels[][3] = {{730, 1090, 2440}, {270, 2290, 3010}, {530, 1840, 2480},
                                         {300, 870, 2240},  {660, 1720, 2410}, {490, 1350, 1690},
                                         {440, 1020, 2240}};
  std::mt19937 rng(voice.seed);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  std::vector<float> out(samples, 0.0f);

  std::size_t pos = static_cast<std::size_t>(uni(rng) * 0.1f * kRateHz);
  float phase = 0.0f;
  while (pos < samples) {
    const std::size_t length = static_cast<std::size_t>((0.12f + 0.2f * uni(rng)) * kRateHz);
    const auto& vowel = kVowels[rng() % std::size(kVowels)];
    float y1[3] = {}, y2[3] = {};
    const float start_pitch = voice.pitch_hz * (0.85f + 0.3f * uni(rng));
    const float end_pitch = voice.pitch_hz * (0.85f + 0.3f * uni(rng));
    for (std::size_t i = 0; i < length && pos + i < samples; ++i) {
      const float t = static_cast<float>(i) / static_cast<float>(length);
      const float pitch = start_pitch + (end_pitch - start_pitch) * t;
      phase += pitch / kRateHz;
      float source = 0.0f;
      if (phase >= 1.0f) {
        phase -= 1.0f;
        source = 1.0f;
      }
      source += 0.02f * (uni(rng) - 0.5f);  // breath
      float sum = 0.0f;
      for (int f = 0; f < 3; ++f) {
        const float freq = vowel[f] * voice.formant_scale;
        const float bandwidth = 80.0f + 40.0f * static_cast<float>(f);
        const float r = std::exp(-std::numbers::pi_v<float> * bandwidth / kRateHz);
        const float theta = 2.0f * std::numbers::pi_v<float> * freq / kRateHz;
        const float y = (1.0f - r) * source + 2.0f * r * std::cos(theta) * y1[f] - r * r * y2[f];
        y2[f] = y1[f];
        y1[f] = y;
        sum += y / static_cast<float>(f + 1);
      }
      const float envelope = std::sin(std::numbers::pi_v<float> * t);
      out[pos + i] = sum * envelope;
    }
    pos += length + static_cast<std::size_t>((0.05f + 0.25f * uni(rng)) * kRateHz);
  }

  double energy = 0.0;
  std::size_t voiced = 0;
  for (float s : out) {
    if (s != 0.0f) {
      energy += double(s) * s;
      ++voiced;
    }
  }
  const float scale = voiced == 0 ? 0.0f : rms / static_cast<float>(std::sqrt(energy / voiced));
  for (float& s : out) s *= scale;
  return out;
}

inline std::vector<float> white_noise(std::size_t samples, float rms, unsigned seed) {
  std::mt19937 rng(seed);
  std::normal_distribution<float> normal(0.0f, rms);
  std::vector<float> out(samples);
  for (float& s : out) s = normal(rng);
  return out;
}

// Stationary noise with most of its energy low in the spectrum, like a fan or air flow: white
// noise through a one-pole low-pass at about 800 Hz, scaled to `rms`.
inline std::vector<float> fan_noise(std::size_t samples, float rms, unsigned seed) {
  std::vector<float> out = white_noise(samples, 1.0f, seed);
  float state = 0.0f;
  double energy = 0.0;
  for (float& s : out) {
    state = 0.9f * state + 0.1f * s;
    s = state;
    energy += double(s) * s;
  }
  const float scale = rms / static_cast<float>(std::sqrt(energy / static_cast<double>(samples)));
  for (float& s : out) s *= scale;
  return out;
}

inline std::int16_t to_int16(float x) {
  return static_cast<std::int16_t>(std::clamp(x * 32768.0f, -32768.0f, 32767.0f));
}

inline std::vector<std::int16_t> to_int16(std::span<const float> in) {
  std::vector<std::int16_t> out(in.size());
  std::transform(in.begin(), in.end(), out.begin(), [](float x) { return to_int16(x); });
  return out;
}

// Mean square of `samples[begin, end)` in dB full scale (16-bit scale in, +1e-12 floor).
template <typename T>
double power_db(std::span<const T> samples, std::size_t begin, std::size_t end,
                double full_scale = 32768.0) {
  double energy = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    const double s = static_cast<double>(samples[i]) / full_scale;
    energy += s * s;
  }
  return 10.0 * std::log10(energy / static_cast<double>(end - begin) + 1e-12);
}

}  // namespace morvo::test_signals

#pragma once

// A room for echo tests at 48 kHz: the far talker's voice leaves a mildly nonlinear loudspeaker,
// crosses a bulk delay (device buffers and air) and a room whose reverberation dies away in
// 0.3 s (RT60), and reaches the microphone together with the near talker and a noise floor at
// -60 dBFS. Halfway through the far end's first stretch the echo path changes (someone moves).
//
// Timeline: far end alone until near_start, then the near talker alone until double_talk_start,
// then both until the end.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

#include "support/test_signals.h"

namespace morvo::test_signals {

struct EchoSceneTimes {
  std::size_t samples;
  std::size_t path_change;  // the room response changes here
  std::size_t near_start;
  std::size_t double_talk_start;
};

struct EchoScene {
  std::vector<float> far;   // what is played, full scale 1.0
  std::vector<float> near;  // the near talker alone, as the microphone hears them
  std::vector<float> mic;   // near talker + echo + noise floor
};

// A sparse room response: a direct path, then reflections at random instants whose size decays
// by 60 dB over rt60_s, with a random sign each.
inline std::vector<std::pair<std::size_t, float>> room_response(unsigned seed, float rt60_s) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> uni(0.0f, 1.0f);
  std::vector<std::pair<std::size_t, float>> taps = {{0, 0.5f}};
  const auto length = static_cast<std::size_t>(rt60_s * kRateHz);
  // Decay of 60 dB over rt60_s in amplitude: 10^(-3 t / rt60).
  for (int i = 0; i < 120; ++i) {
    const std::size_t at = 20 + static_cast<std::size_t>(uni(rng) * static_cast<float>(length));
    const float t = static_cast<float>(at) / kRateHz;
    const float size = 0.2f * std::pow(10.0f, -3.0f * t / rt60_s) * (uni(rng) + 0.2f);
    taps.emplace_back(at, uni(rng) < 0.5f ? -size : size);
  }
  return taps;
}

inline EchoScene make_echo_scene(const EchoSceneTimes& times, std::size_t bulk_delay_samples) {
  EchoScene scene;
  scene.far = speech_like(times.samples, {115.0f, 1.0f, 11}, 0.12f);
  for (std::size_t i = times.near_start; i < times.double_talk_start; ++i) scene.far[i] = 0.0f;
  scene.near.assign(times.samples, 0.0f);
  const auto talker = speech_like(times.samples - times.near_start, {210.0f, 1.2f, 23}, 0.1f);
  std::copy(talker.begin(), talker.end(), scene.near.begin() + times.near_start);
  const auto floor = white_noise(times.samples, 0.001f, 5);  // -60 dBFS

  // What the loudspeaker makes of the far end: a soft saturation, about 3 % distortion at the
  // voice's peaks.
  std::vector<float> played(times.samples);
  for (std::size_t i = 0; i < times.samples; ++i) played[i] = std::tanh(1.5f * scene.far[i]) / 1.5f;

  const auto before = room_response(101, 0.3f);
  const auto after = room_response(202, 0.3f);
  // Tap by tap over the whole signal: the cheapest order for sanitizer builds.
  scene.mic.assign(times.samples, 0.0f);
  float* mic = scene.mic.data();
  const float* source = played.data();
  for (const auto* taps : {&before, &after}) {
    const std::size_t begin = taps == &before ? 0 : times.path_change;
    const std::size_t end = taps == &before ? times.path_change : times.samples;
    for (const auto& [delay, gain] : *taps) {
      const std::size_t lag = bulk_delay_samples + delay;
      for (std::size_t i = std::max(begin, lag); i < end; ++i) mic[i] += gain * source[i - lag];
    }
  }
  for (std::size_t i = 0; i < times.samples; ++i) mic[i] += scene.near[i] + floor[i];
  return scene;
}

}  // namespace morvo::test_signals

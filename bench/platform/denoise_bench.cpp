// Cost of RNNoise per 10 ms frame (480 samples).

#include <benchmark/benchmark.h>

#include <vector>

#include "platform/denoise/linux/rnnoise_suppressor.h"
#include "platform/signal.h"

namespace {

using morvo::platform::denoise::EnhancedFrame;
using morvo::platform::denoise::kFrameSamples;
using morvo::platform::denoise::NoisyFrame;

// Feeds one suppressor a frame per iteration from a signal made before timing starts, so neither
// creation nor signal generation is counted. The suppressor is kept for the whole run, and a
// failure ends the benchmark with an error.
void rnnoise_frame(benchmark::State& state) {
  auto created = morvo::platform::denoise::create_rnnoise_suppressor();
  if (!created.ok()) {
    state.SkipWithError("RNNoise creation failed");
    return;
  }
  auto suppressor = created.take();
  const std::size_t samples = 5 * 48000;
  const auto input = morvo::bench_signal::voice_over_noise(samples, 3);
  std::vector<float> out(kFrameSamples);
  std::size_t at = 0;
  for (auto _ : state) {
    if (!suppressor->process(NoisyFrame(input.data() + at, kFrameSamples), EnhancedFrame(out))
             .ok()) {
      state.SkipWithError("RNNoise frame failed");
      break;
    }
    benchmark::DoNotOptimize(out.data());
    at += kFrameSamples;
    // Wraps before a frame could reach past the end: with 480-sample frames, the 240,000 samples
    // hold 500 frames, and the last starts at 239,520.
    if (at + kFrameSamples > samples) at = 0;
  }
}

}  // namespace

BENCHMARK(rnnoise_frame)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "native_mic/gain_chain.h"

namespace morvo::native_mic {
namespace {

// Speech-like input: a tone with noise whose loudness changes from frame to frame, so the
// detector, automatic gain, limiter and gate all take their different branches.
std::vector<std::array<std::int16_t, audio::kFrameSamples>> frames() {
  std::mt19937 rng(3);
  std::normal_distribution<float> noise(0.0f, 300.0f);
  std::vector<std::array<std::int16_t, audio::kFrameSamples>> out(64);
  for (std::size_t f = 0; f < out.size(); ++f) {
    const float loudness = (f % 16 < 10) ? 8000.0f * static_cast<float>(f % 5 + 1) : 0.0f;
    for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
      const float v =
          loudness * std::sin(static_cast<float>(f * audio::kFrameSamples + i) * 0.07f) +
          noise(rng);
      out[f][i] = static_cast<std::int16_t>(std::clamp(v, -32768.0f, 32767.0f));
    }
  }
  return out;
}

void BM_GainChainFrame(benchmark::State& state) {
  const auto input = frames();
  const float threshold = static_cast<float>(state.range(0));
  GainChain chain{audio::SharedF32(0.0f)};
  std::size_t n = 0;
  for (auto _ : state) {
    GainFrame out = chain.process(input[n++ % input.size()], 1.2f, threshold);
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
}
// Gate off, manual threshold -40 dB, automatic gate.
BENCHMARK(BM_GainChainFrame)->Arg(-100)->Arg(-40)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace morvo::native_mic

BENCHMARK_MAIN();

// Cost of the bare audio processing module per 10 ms frame, in the configurations calls use.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/apm/linux/webrtc_audio_processor.h"
#include "platform/signal.h"

namespace {

using morvo::platform::apm::Config;
using morvo::platform::apm::ConstFrame;
using morvo::platform::apm::Frame;
using morvo::platform::apm::kFrameSamples;

std::vector<std::int16_t> to_int16(const std::vector<float>& in) {
  std::vector<std::int16_t> out(in.size());
  std::transform(in.begin(), in.end(), out.begin(), [](float x) {
    return static_cast<std::int16_t>(std::clamp(x, -32768.0f, 32767.0f));
  });
  return out;
}

// state.range(0): echo cancellation on (1) or off (0); range(1): noise suppression.
void apm_frame(benchmark::State& state) {
  Config config;
  config.echo_cancellation = state.range(0) != 0;
  config.high_pass_filter = true;
  config.noise_suppression = state.range(1) != 0;
  auto created = morvo::platform::apm::create_webrtc_audio_processor(config);
  if (!created.ok()) {
    state.SkipWithError("module creation failed");
    return;
  }
  auto processor = created.take();
  const std::size_t samples = 5 * 48000;
  const auto mic = to_int16(morvo::bench_signal::voice_over_noise(samples, 1));
  const auto far = to_int16(morvo::bench_signal::voice_over_noise(samples, 2));
  std::vector<std::int16_t> frame(kFrameSamples);
  std::size_t at = 0;
  for (auto _ : state) {
    if (config.echo_cancellation) {
      if (!processor->process_render(ConstFrame(far.data() + at, kFrameSamples)).ok()) {
        state.SkipWithError("render frame failed");
        break;
      }
    }
    std::copy_n(mic.data() + at, kFrameSamples, frame.data());
    if (!processor->process_capture(Frame(frame.data(), kFrameSamples)).ok()) {
      state.SkipWithError("capture frame failed");
      break;
    }
    benchmark::DoNotOptimize(frame.data());
    at = (at + kFrameSamples) % (samples - kFrameSamples + 1);
    at -= at % kFrameSamples;
  }
}

}  // namespace

// Standard mode (high-pass and noise suppression) with and without echo cancellation, and the
// high-pass-only module that runs beside the main one when echo is on in the other modes.
BENCHMARK(apm_frame)
    ->ArgNames({"echo", "ns"})
    ->Args({1, 1})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({0, 0})
    ->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();

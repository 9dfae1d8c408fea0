// Per-frame cost of the whole microphone path (MicProcessor with the real modules, then the gain
// chain) per suppression mode, with echo cancellation on and off, next to the bare audio
// processing module (libwebrtc's) doing the same module work in the same run. The path's own
// share is what standard mode costs above the bare module.

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "native_mic/gain_chain.h"
#include "native_mic/mic_processing_parts.h"
#include "native_mic/mic_processor.h"
#include "platform/apm/linux/webrtc_audio_processor.h"

namespace {

using namespace morvo;

constexpr std::size_t kFrames = 100;

// One second of a voiced tone over noise, as floats (full scale 1.0) and as 16-bit samples.
struct Signal {
  std::vector<std::array<float, 480>> near;
  std::vector<std::array<std::int16_t, 480>> far;
  Signal() : near(kFrames), far(kFrames) {
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0.0f, 0.01f);
    for (std::size_t f = 0; f < kFrames; ++f) {
      for (std::size_t i = 0; i < 480; ++i) {
        const float t = static_cast<float>(f * 480 + i) / 48000.0f;
        near[f][i] = 0.2f * std::sin(2.0f * 3.14159265f * 180.0f * t) + noise(rng);
        far[f][i] = static_cast<std::int16_t>(6000.0f * std::sin(2.0f * 3.14159265f * 440.0f * t));
      }
    }
  }
};

const Signal& signal() {
  static const Signal s;
  return s;
}

void BM_BareModule(benchmark::State& state) {
  const bool echo = state.range(0) != 0;
  auto made = platform::apm::create_webrtc_audio_processor({.echo_cancellation = echo,
                                                            .gain_control = false,
                                                            .high_pass_filter = true,
                                                            .noise_suppression = true});
  if (!made.ok()) {
    state.SkipWithError("the audio processing module could not be made");
    return;
  }
  auto apm = made.take();
  std::array<std::int16_t, 480> frame{};
  std::size_t f = 0;
  bool failed = false;
  for (auto _ : state) {
    const auto& s = signal();
    if (echo) failed |= !apm->process_render(platform::apm::ConstFrame(s.far[f].data(), 480)).ok();
    for (std::size_t i = 0; i < 480; ++i)
      frame[i] = static_cast<std::int16_t>(s.near[f][i] * 32768.0f);
    failed |= !apm->process_capture(platform::apm::Frame(frame.data(), 480)).ok();
    benchmark::DoNotOptimize(frame.data());
    f = (f + 1) % kFrames;
  }
  if (failed) state.SkipWithError("the module refused a frame");
}

void BM_MicPath(benchmark::State& state) {
  const auto mode = static_cast<native_mic::SuppressionMode>(state.range(0));
  const bool echo = state.range(1) != 0;
  native_mic::MicProcessorParts parts = native_mic::real_mic_processor_parts();
  parts.diagnostics = [](const std::string&) {};  // the enhanced model's load failure
  native_mic::EchoPath path = native_mic::EchoPath::create(mode, echo, parts.modules);
  native_mic::MicProcessor processor(path, std::move(parts));
  native_mic::GainChain chain;
  std::size_t f = 0;
  for (auto _ : state) {
    const auto& s = signal();
    if (echo) {
      std::lock_guard lock(path.reverse_producer->mutex);
      for (std::int16_t v : s.far[f]) (void)path.reverse_producer->value.push(v);
    }
    const auto processed = processor.process(s.near[f]);
    const auto out = chain.process(processed, 1.0f, -100.0f);
    benchmark::DoNotOptimize(out.samples.data());
    f = (f + 1) % kFrames;
  }
  if (processor.failures().module_calls.load() != 0)
    state.SkipWithError("a module refused a frame");
}

BENCHMARK(BM_BareModule)->ArgName("echo")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
// mode: 0 off, 1 standard, 2 rnnoise, 3 enhanced (RNNoise in this build)
BENCHMARK(BM_MicPath)
    ->ArgNames({"mode", "echo"})
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();

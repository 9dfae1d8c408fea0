// The playback render path: one mixer step with N full tracks, and one device buffer refill
// (mix, output gain, echo reference, rate conversion) with 16 tracks.
#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "voice_engine/output_refill.h"
#include "voice_engine/playback_mixer.h"

namespace morvo::voice_engine {
namespace {

class NoOpModule final : public platform::apm::AudioProcessor {
 public:
  platform::apm::Status process_capture(platform::apm::Frame) override {
    return platform::apm::Status::success();
  }
  platform::apm::Status process_render(platform::apm::ConstFrame) override {
    return platform::apm::Status::success();
  }
  platform::apm::Status set_stream_delay_ms(int) override {
    return platform::apm::Status::success();
  }
  platform::apm::Statistics statistics() override { return {}; }
};

struct Tracks {
  explicit Tracks(int count) {
    for (int t = 0; t < count; ++t) {
      sids.push_back("TR_" + std::to_string(t));
      ids.push_back(*mixer->add_playback_track(sids.back(), "p" + std::to_string(t), false));
    }
    for (int i = 0; i < 480; ++i)
      frame[static_cast<std::size_t>(i)] = static_cast<std::int16_t>((i * 97) % 4000 - 2000);
  }
  // One 10 ms frame for every track, as the readers would deliver it (outside the timing).
  void deliver() {
    for (std::size_t t = 0; t < sids.size(); ++t)
      (void)mixer->deliver_frame(sids[t], ids[t], frame, 48000, 1, {});
  }
  std::shared_ptr<PlaybackMixer> mixer = std::make_shared<PlaybackMixer>();
  std::vector<std::string> sids;
  std::vector<std::uint64_t> ids;
  std::array<std::int16_t, 480> frame{};
};

// Steps are timed in batches of 16 between untimed deliveries (16 frames queued per track, so
// no latency cap is involved), which keeps the timer's own pause cost out of the figures.
void BM_MixFrame(benchmark::State& state) {
  constexpr int kBatch = 16;
  Tracks tracks(static_cast<int>(state.range(0)));
  std::array<float, 480> out{};
  tracks.deliver();
  tracks.mixer->mix_frame(out);
  for (auto _ : state) {
    state.PauseTiming();
    for (int f = 0; f < kBatch; ++f) tracks.deliver();
    state.ResumeTiming();
    for (int f = 0; f < kBatch; ++f) {
      tracks.mixer->mix_frame(out);
      benchmark::DoNotOptimize(out.data());
    }
  }
  state.counters["per_step"] = benchmark::Counter(
      kBatch, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["per_track_step"] = benchmark::Counter(
      static_cast<double>(kBatch) * static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MixFrame)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Unit(benchmark::kNanosecond);

// One 10 ms device buffer (441 or 480 frames) refilled and drained, with echo cancellation on.
void BM_OutputRefill16Tracks(benchmark::State& state) {
  const auto rate = static_cast<std::uint32_t>(state.range(0));
  Tracks tracks(16);
  auto path = native_mic::EchoPath::create(
      native_mic::SuppressionMode::kOff, true, [](const platform::apm::Config&) {
        return platform::apm::CreateResult::success(std::make_unique<NoOpModule>());
      });
  OutputRefill refill(tracks.mixer, audio::SharedF32(0.9f), path, rate);
  const std::size_t frames = rate / 100;
  tracks.deliver();
  tracks.deliver();
  for (auto _ : state) {
    state.PauseTiming();
    tracks.deliver();
    {
      // Keep the reference ring from filling up: the microphone thread would drain it.
      std::lock_guard lock(path.reverse_consumer->mutex);
      auto& consumer = path.reverse_consumer->value;
      const std::size_t queued = consumer.available();
      if (queued > 0) consumer.commit(consumer.read_chunk(queued));
    }
    state.ResumeTiming();
    refill.refill(frames);
    float sum = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) sum += refill.queue().pop_or_silence();
    benchmark::DoNotOptimize(sum);
  }
}
BENCHMARK(BM_OutputRefill16Tracks)->Arg(48000)->Arg(44100)->Unit(benchmark::kNanosecond);

}  // namespace
}  // namespace morvo::voice_engine
BENCHMARK_MAIN();

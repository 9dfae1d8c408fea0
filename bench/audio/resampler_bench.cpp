// Resampler cost per output sample for the device rates a call meets, next to the plain
// on-the-fly kernel and two peer libraries (speexdsp at quality 5, libsamplerate's fastest
// sinc), all fed the same 10 ms blocks of the same input. Prints the usual benchmark lines and
// then one table of nanoseconds per output sample.
#include <benchmark/benchmark.h>
#include <samplerate.h>
#include <speex/speex_resampler.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "audio/reference_resampler.h"
#include "audio/resampler.h"

namespace morvo::audio {
namespace {

// Times four resamplers on the same signal and turns the results into one table. main registers a
// benchmark for each resampler and rate pair; it sets up its converter and hands run() a callback,
// which is fed block after block while the samples it returns are counted. TableReporter stores
// the resulting counter under the benchmark's name, and main looks it up by the same name after
// the runs, so the registered prefixes and the kinds list have to agree.
struct Ratio {
  std::uint32_t in_hz;
  std::uint32_t out_hz;
};
constexpr Ratio kRatios[] = {{44100, 48000}, {48000, 44100}, {96000, 48000}};

// One second of full-scale input: two tones and noise.
std::vector<float> input_signal(std::uint32_t rate_hz) {
  // The fixed seed gives every converter the same noise at a given input rate. The parts add up to
  // at most 0.5 + 0.25 + 0.2 = 0.95, so the signal stays within -1 to 1.
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
  std::vector<float> out(rate_hz);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate_hz;
    out[i] = static_cast<float>(0.5 * std::sin(2 * M_PI * 440 * t) +
                                0.25 * std::sin(2 * M_PI * 7000 * t)) +
             noise(rng);
  }
  return out;
}

// Runs `convert(block, out)` over the input in 10 ms blocks; reports time per output sample.
template <typename Convert>
void run(benchmark::State& state, const Ratio& r, Convert&& convert) {
  const auto input = input_signal(r.in_hz);
  // The rates in kRatios divide evenly: 441 samples at 44100 Hz, 480 at 48000 and 960 at 96000, so
  // one second is exactly 100 blocks.
  const std::size_t block = r.in_hz / 100;
  std::vector<float> out;
  // Far more than the roughly 480 samples a block yields, so that the vector need not grow inside
  // the timed loop.
  out.reserve(8192);
  std::int64_t produced = 0;
  // The converter is not reset between iterations: its filter state carries over from the end of
  // the signal to its start, as in one endless stream.
  for (auto _ : state) {
    for (std::size_t at = 0; at + block <= input.size(); at += block) {
      // Clearing keeps the capacity and makes out.size() below count this block alone, even for a
      // converter that appends.
      out.clear();
      convert(std::span<const float>(input.data() + at, block), out);
      produced += static_cast<std::int64_t>(out.size());
      benchmark::DoNotOptimize(out.data());
    }
  }
  // The rate flag divides the count by the time and the invert flag flips it, which leaves seconds
  // per sample: 48,000,000 samples in 0.48 s give 1e-8, and ReportRuns turns that into 10 ns.
  state.counters["out_samples"] = benchmark::Counter(
      static_cast<double>(produced), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(produced);
}

void BM_Morvo(benchmark::State& state, Ratio r) {
  Resampler resampler(r.in_hz, r.out_hz);
  run(state, r,
      [&](std::span<const float> in, std::vector<float>& out) { resampler.process(in, out); });
}

void BM_Reference(benchmark::State& state, Ratio r) {
  testing::ReferenceResampler resampler(r.in_hz, r.out_hz);
  run(state, r,
      [&](std::span<const float> in, std::vector<float>& out) { resampler.process(in, out); });
}

void BM_Speexdsp(benchmark::State& state, Ratio r) {
  int err = 0;
  SpeexResamplerState* st = speex_resampler_init(1, r.in_hz, r.out_hz, 5, &err);
  if (st == nullptr || err != 0) {
    state.SkipWithError("speex_resampler_init failed");
    return;
  }
  // Skips the zeros that the filter's delay would otherwise put at the head of the output.
  speex_resampler_skip_zeros(st);
  run(state, r, [&](std::span<const float> in, std::vector<float>& out) {
    spx_uint32_t in_len = static_cast<spx_uint32_t>(in.size());
    // Multiplying before dividing keeps the integer result exact: 441 * 48000 / 44100 = 480, plus
    // 64 spare samples, makes 544.
    const std::size_t room = in.size() * r.out_hz / r.in_hz + 64;
    out.resize(room);
    // Both lengths work in two directions: they go in as samples available and room, and come back
    // as samples consumed and written, which is why out is cut to out_len afterwards.
    spx_uint32_t out_len = static_cast<spx_uint32_t>(room);
    speex_resampler_process_float(st, 0, in.data(), &in_len, out.data(), &out_len);
    out.resize(out_len);
  });
  speex_resampler_destroy(st);
}

void BM_Libsamplerate(benchmark::State& state, Ratio r) {
  int err = 0;
  SRC_STATE* st = src_new(SRC_SINC_FASTEST, 1, &err);
  if (st == nullptr) {
    state.SkipWithError("src_new failed");
    return;
  }
  const double ratio = static_cast<double>(r.out_hz) / r.in_hz;
  run(state, r, [&](std::span<const float> in, std::vector<float>& out) {
    const std::size_t room = static_cast<std::size_t>(static_cast<double>(in.size()) * ratio) + 64;
    out.resize(room);
    SRC_DATA data{};
    data.data_in = in.data();
    data.input_frames = static_cast<long>(in.size());
    data.data_out = out.data();
    data.output_frames = static_cast<long>(room);
    data.src_ratio = ratio;
    // Zero says that more input follows, so the converter holds back the samples its filter still
    // needs instead of flushing them at each block.
    data.end_of_input = 0;
    src_process(st, &data);
    // The count can differ from block to block, so the vector is cut to what was really written.
    out.resize(static_cast<std::size_t>(data.output_frames_gen));
  });
  src_delete(st);
}

std::string ratio_name(const Ratio& r) {
  return std::to_string(r.in_hz) + "->" + std::to_string(r.out_hz);
}

// Collects ns per output sample by benchmark name while the console reporter prints as usual.
class TableReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto it = run.counters.find("out_samples");
      if (it == run.counters.end() || run.error_occurred) continue;
      // With --benchmark_repetitions the table shows the median.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // The single repetitions pass the test above too and overwrite one another; the median is
      // reported after them, so it is the value that stays. run_name carries no aggregate suffix,
      // so the key is still the registered name.
      ns_per_output[run.run_name.str()] = it->second.value * 1e9;
    }
  }
  std::map<std::string, double> ns_per_output;
};

}  // namespace
}  // namespace morvo::audio

int main(int argc, char** argv) {
  using namespace morvo::audio;
  // The order here fixes the columns: kinds[k] fills v[k], and the last column divides v[0] by
  // v[2].
  const char* kinds[] = {"morvo", "reference", "speexdsp_q5", "libsamplerate_fastest"};
  for (const Ratio& r : kRatios) {
    const std::string name = ratio_name(r);
    benchmark::RegisterBenchmark(("morvo/" + name).c_str(), BM_Morvo, r);
    benchmark::RegisterBenchmark(("reference/" + name).c_str(), BM_Reference, r);
    benchmark::RegisterBenchmark(("speexdsp_q5/" + name).c_str(), BM_Speexdsp, r);
    benchmark::RegisterBenchmark(("libsamplerate_fastest/" + name).c_str(), BM_Libsamplerate, r);
  }
  benchmark::Initialize(&argc, argv);
  TableReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  std::printf("\nns per output sample (10 ms input blocks)\n");
  std::printf("%-14s %10s %10s %12s %14s %14s\n", "rates", "morvo", "reference", "speexdsp q5",
              "src fastest", "morvo/speex");
  for (const Ratio& r : kRatios) {
    const std::string name = ratio_name(r);
    // NAN marks a cell without a result, for example after --benchmark_filter or a failed setup.
    // It prints as nan and carries through the division in the last column.
    double v[4] = {NAN, NAN, NAN, NAN};
    for (int k = 0; k < 4; ++k) {
      const auto it = reporter.ns_per_output.find(std::string(kinds[k]) + "/" + name);
      if (it != reporter.ns_per_output.end()) v[k] = it->second;
    }
    std::printf("%-14s %10.2f %10.2f %12.2f %14.2f %14.2f\n", name.c_str(), v[0], v[1], v[2], v[3],
                v[0] / v[2]);
  }
  benchmark::Shutdown();
  return 0;
}

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "audio/sample_ring.h"

namespace morvo::audio {
namespace {

// One 10 ms frame in and out of a remote-track sized ring, one sample at a time.
void BM_RingPushPopFrame(benchmark::State& state) {
  auto [producer, consumer] = Int16Ring::create(19200);
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 480; ++i)
      benchmark::DoNotOptimize(producer.push(static_cast<std::int16_t>(i)));
    for (int i = 0; i < 480; ++i) sum += *consumer.pop();
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_RingPushPopFrame);

// The mixer's way of reading: push a frame, view it as a chunk, sum it, commit.
void BM_RingPushChunkFrame(benchmark::State& state) {
  auto [producer, consumer] = Int16Ring::create(19200);
  std::int64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 480; ++i)
      benchmark::DoNotOptimize(producer.push(static_cast<std::int16_t>(i)));
    const auto chunk = consumer.read_chunk(480);
    for (auto s : chunk.first) sum += s;
    for (auto s : chunk.second) sum += s;
    consumer.commit(chunk);
  }
  benchmark::DoNotOptimize(sum);
  state.SetItemsProcessed(state.iterations() * 480);
}
BENCHMARK(BM_RingPushChunkFrame);

// Producer and consumer on two threads: samples per second through a small ring.
void BM_RingCrossThread(benchmark::State& state) {
  constexpr std::uint32_t kBatch = 1 << 16;
  for (auto _ : state) {
    auto [producer, consumer] = SampleRing<std::uint32_t>::create(1024);
    std::thread writer([p = std::move(producer)]() mutable {
      for (std::uint32_t i = 0; i < kBatch;) {
        if (p.push(i)) ++i;
      }
    });
    std::uint32_t received = 0;
    while (received < kBatch) {
      if (consumer.pop()) ++received;
    }
    writer.join();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_RingCrossThread)->UseRealTime();

}  // namespace
}  // namespace morvo::audio

BENCHMARK_MAIN();

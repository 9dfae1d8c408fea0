// Real-time paths must not allocate once running. This program replaces the global allocation
// functions with counting ones and runs each building block's steady-state path.
#include <gtest/gtest.h>

#include <vector>

#include "native_mic/echo_path.h"
#include "native_mic/gain_chain.h"
#include "audio/resampler.h"
#include "audio/sample_ring.h"

#include "support/counting_allocator.h"

namespace morvo::native_mic {
namespace {

long allocations() { return test::allocation_count(); }

TEST(SteadyState, CountingAllocatorSeesAllocations) {
  const long before = allocations();
  auto* v = new std::vector<int>(100);
  delete v;
  EXPECT_GE(allocations() - before, 2);
}

TEST(SteadyState, RingPushPopAndChunksDoNotAllocate) {
  auto [producer, consumer] = audio::Int16Ring::create(19200);
  const long before = allocations();
  for (int round = 0; round < 200; ++round) {
    for (int i = 0; i < 480; ++i) (void)producer.push(static_cast<std::int16_t>(i));
    const auto chunk = consumer.read_chunk(240);
    consumer.commit(chunk);
    while (consumer.pop()) {
    }
  }
  EXPECT_EQ(allocations() - before, 0);
}

TEST(SteadyState, ResamplerDoesNotAllocateOnceRunning) {
  struct Case {
    std::uint32_t in_hz;
    std::uint32_t out_hz;
  };
  for (const Case c : {Case{44100, 48000}, Case{48000, 44100}, Case{96000, 48000},
                       Case{44100, 44044}, Case{48000, 48000}}) {
    audio::Resampler r(c.in_hz, c.out_hz);
    std::vector<float> block(c.in_hz / 100, 0.25f);
    std::vector<float> out;
    out.reserve(4096);
    const long before = allocations();
    for (int n = 0; n < 300; ++n) {
      out.clear();
      r.process(block, out);
    }
    EXPECT_EQ(allocations() - before, 0) << c.in_hz << " -> " << c.out_hz;
  }
}

TEST(SteadyState, GainChainAndEchoStatsDoNotAllocate) {
  GainChain chain(audio::SharedF32(0.0f));
  EchoStats stats;
  std::array<std::int16_t, audio::kFrameSamples> frame{};
  const long before = allocations();
  for (int n = 0; n < 500; ++n) {
    for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
      frame[i] = static_cast<std::int16_t>((i * 37 + static_cast<std::size_t>(n) * 11) % 20000 - 10000);
    }
    const GainFrame out = chain.process(frame, 1.0f, n % 2 ? kGateAutomatic : -40.0f);
    stats.far_levels.push_back(out.level_db);
    stats.near_levels.push_back(out.level_db);
    stats.votes.push_back(out.gate_open);
  }
  EXPECT_EQ(allocations() - before, 0);
}

}  // namespace
}  // namespace morvo::native_mic

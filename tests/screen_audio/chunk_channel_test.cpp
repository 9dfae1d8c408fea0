#include "screen_audio/chunk_channel.h"

#include <gtest/gtest.h>

#include "async/runtime.h"

namespace morvo::screen_audio {
namespace {

// A pump that does not keep up: beyond the capacity the oldest chunks go, so memory stays
// bounded and what arrives is the newest audio, in order.
TEST(ChunkChannel, DropsTheOldestBeyondItsCapacity) {
  auto [sender, receiver] = chunk_channel();
  for (int i = 0; i < 60; ++i)
    ASSERT_TRUE(sender.send(Chunk(kChunkSamples, static_cast<std::int16_t>(i))));
  EXPECT_EQ(receiver.queued(), kMaxQueuedChunks);
  EXPECT_EQ(receiver.dropped(), 10u);
  { auto gone = std::move(sender); }
  async::TestRuntime runtime;
  auto firsts = runtime.block_on([](ChunkReceiver& r) -> async::Task<std::vector<int>> {
    std::vector<int> out;
    while (auto chunk = co_await r.recv()) out.push_back((*chunk)[0]);
    co_return out;
  }(receiver));
  ASSERT_EQ(firsts.size(), kMaxQueuedChunks);
  for (std::size_t i = 0; i < firsts.size(); ++i) EXPECT_EQ(firsts[i], static_cast<int>(i + 10));
}

TEST(ChunkChannel, SendFailsOnceTheReceiverIsGone) {
  auto [sender, receiver] = chunk_channel();
  { auto gone = std::move(receiver); }
  EXPECT_FALSE(sender.send(Chunk(kChunkSamples)));
}

}  // namespace
}  // namespace morvo::screen_audio

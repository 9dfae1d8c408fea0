// The soundboard queue on its own: frames cut across clip boundaries in order, empty clips,
// silence after the last sample, and no clip accepted once the pump has ended. Pushes from
// another thread while the pump takes frames (run under TSan).

#include "voice_engine/soundboard_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <thread>
#include <vector>

namespace morvo::voice_engine {
namespace {

constexpr auto kQueued = SoundboardQueue::PushResult::queued;
constexpr auto kFull = SoundboardQueue::PushResult::full;
constexpr auto kEnded = SoundboardQueue::PushResult::ended;

SoundboardQueue::Clip ramp(std::int16_t first, std::size_t n) {
  SoundboardQueue::Clip clip(n);
  for (std::size_t i = 0; i < n; ++i)
    clip[i] = static_cast<std::int16_t>(first + static_cast<std::int16_t>(i));
  return clip;
}

TEST(SoundboardQueue, FramesRunAcrossClipsInOrderThenSilence) {
  SoundboardQueue queue;
  ASSERT_EQ(queue.push(ramp(0, 5)), kQueued);
  ASSERT_EQ(queue.push({}), kQueued);
  ASSERT_EQ(queue.push(ramp(100, 6)), kQueued);
  std::array<std::int16_t, 4> frame{};
  const std::vector<std::array<std::int16_t, 4>> expected = {
      {0, 1, 2, 3}, {4, 100, 101, 102}, {103, 104, 105, 0}};
  for (const auto& want : expected) {
    EXPECT_TRUE(queue.take(frame));
    EXPECT_EQ(frame, want);
  }
  EXPECT_FALSE(queue.take(frame));
  EXPECT_EQ(frame, (std::array<std::int16_t, 4>{}));

  ASSERT_EQ(queue.push(ramp(7, 1)), kQueued);
  EXPECT_TRUE(queue.take(frame)) << "a clip after a pause plays";
  EXPECT_EQ(frame, (std::array<std::int16_t, 4>{7, 0, 0, 0}));
  ASSERT_EQ(queue.push({}), kQueued);
  EXPECT_FALSE(queue.take(frame)) << "an empty clip alone is no sound";
}

TEST(SoundboardQueue, NoClipIsAcceptedOnceThePumpHasEnded) {
  SoundboardQueue queue;
  queue.end();
  EXPECT_EQ(queue.push(ramp(0, 3)), kEnded);
  std::array<std::int16_t, 4> frame{};
  EXPECT_FALSE(queue.take(frame));
}

// What waits is capped: a clip that would pass the cap is refused whole, one that fits exactly is
// queued, and samples the pump has taken make room again.
TEST(SoundboardQueue, AClipThatWouldPassTheCapIsRefusedWhole) {
  SoundboardQueue queue(10);
  std::array<std::int16_t, 4> frame{};
  struct Step {
    std::size_t clip;  // a clip of this many samples, or 0 to take a frame of 4
    SoundboardQueue::PushResult expected;
  };
  const Step steps[] = {
      {6, kQueued}, {5, kFull},   {4, kQueued},  // exactly the cap
      {1, kFull},   {0, kQueued},                // a frame taken: 6 wait
      {5, kFull},   {4, kQueued},
  };
  for (const Step& step : steps) {
    if (step.clip == 0) {
      EXPECT_TRUE(queue.take(frame));
      continue;
    }
    EXPECT_EQ(queue.push(ramp(1, step.clip)), step.expected) << step.clip;
  }
  // Every accepted sample plays, in order: 6 + 4 + 4 = 14, 4 taken above.
  std::size_t heard = 4;
  while (queue.take(frame)) {
    for (const std::int16_t s : frame) heard += s != 0 ? 1 : 0;
  }
  EXPECT_EQ(heard, 14u);
  EXPECT_EQ(queue.push(ramp(1, 10)), kQueued) << "a drained queue takes a full clip again";
}

TEST(SoundboardQueue, ClipsPushedFromAnotherThreadArriveWholeAndInOrder) {
  SoundboardQueue queue;
  constexpr int kClips = 200;
  constexpr std::size_t kClipSamples = 997;
  std::thread pusher([&] {
    for (int c = 0; c < kClips; ++c) {
      ASSERT_EQ(queue.push(SoundboardQueue::Clip(kClipSamples, static_cast<std::int16_t>(c + 1))),
                kQueued);
    }
  });
  // A frame that reaches the end of what is queued is padded with silence (0, which no clip
  // holds here); everything else must come through whole and in order.
  std::vector<std::int16_t> heard;
  std::array<std::int16_t, 480> frame{};
  while (heard.size() < kClips * kClipSamples) {
    if (!queue.take(frame)) {
      std::this_thread::yield();
      continue;
    }
    for (const std::int16_t s : frame) {
      if (s != 0) heard.push_back(s);
    }
  }
  pusher.join();
  ASSERT_EQ(heard.size(), kClips * kClipSamples);
  for (std::size_t i = 0; i < heard.size(); ++i) {
    ASSERT_EQ(heard[i], static_cast<std::int16_t>(i / kClipSamples + 1)) << i;
  }
}

TEST(SoundboardQueue, ARawBodyDecodesAsLittleEndianSamplesIgnoringAnOddByte) {
  const std::vector<std::uint8_t> body = {0x34, 0x12, 0xff, 0xff, 0x00, 0x80, 0x7f};
  EXPECT_EQ(decode_clip(body), (SoundboardQueue::Clip{0x1234, -1, -32768}));
}

}  // namespace
}  // namespace morvo::voice_engine

// The soundboard queue on its own: frames cut across clip boundaries in order, empty clips,
// silence after the last sample, and no clip accepted once the pump has ended; a clip played while
// it is still being written, with the clips behind it held; the cap on announced lengths. Clips
// pushed and written from another thread while the pump takes frames (run under TSan). The clip
// writer's decoding of a body's pieces.

#include "voice_engine/soundboard_queue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <span>
#include <thread>
#include <vector>

namespace morvo::voice_engine {
namespace {

constexpr auto kQueued = SoundboardQueue::PushResult::queued;
constexpr auto kFull = SoundboardQueue::PushResult::full;
constexpr auto kEnded = SoundboardQueue::PushResult::ended;

// Samples as a raw body carries them: 16-bit little-endian.
std::vector<std::uint8_t> body_of(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> body;
  for (const std::int16_t s : samples) {
    body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) & 0xff));
    body.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
  }
  return body;
}

std::vector<std::int16_t> ramp_samples(std::int16_t first, std::size_t n) {
  std::vector<std::int16_t> samples(n);
  for (std::size_t i = 0; i < n; ++i)
    samples[i] = static_cast<std::int16_t>(first + static_cast<std::int16_t>(i));
  return samples;
}

// A clip whose body came whole.
SoundboardQueue::SharedClip ramp(std::int16_t first, std::size_t n) {
  auto clip = std::make_shared<SoundboardClip>(n);
  ClipWriter(clip).write(body_of(ramp_samples(first, n)));
  return clip;
}

TEST(SoundboardQueue, FramesRunAcrossClipsInOrderThenSilence) {
  SoundboardQueue queue;
  ASSERT_EQ(queue.push(ramp(0, 5)), kQueued);
  ASSERT_EQ(queue.push(ramp(0, 0)), kQueued);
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
  ASSERT_EQ(queue.push(ramp(0, 0)), kQueued);
  EXPECT_FALSE(queue.take(frame)) << "an empty clip alone is no sound";
}

// A clip is queued before its samples come: it plays as far as it is written, silence while it
// waits for more once begun, and the clip behind it waits until it has ended; cut short, it ends
// at what came and the next one follows at once.
TEST(SoundboardQueue, AClipPlaysAsItIsWrittenAndHoldsTheClipsBehindIt) {
  SoundboardQueue queue;
  auto arriving = std::make_shared<SoundboardClip>(10);
  auto writer = std::make_unique<ClipWriter>(arriving);
  ASSERT_EQ(queue.push(arriving), kQueued);
  ASSERT_EQ(queue.push(ramp(100, 3)), kQueued);
  using Frame = std::array<std::int16_t, 4>;
  Frame frame{};
  EXPECT_FALSE(queue.take(frame)) << "a clip whose first sample has not come is not playing yet";
  EXPECT_EQ(frame, Frame{});
  writer->write(body_of(ramp_samples(1, 6)));
  EXPECT_TRUE(queue.take(frame));
  EXPECT_EQ(frame, (Frame{1, 2, 3, 4}));
  EXPECT_TRUE(queue.take(frame));
  EXPECT_EQ(frame, (Frame{5, 6, 0, 0})) << "the clip behind came in before this one ended";
  EXPECT_TRUE(queue.take(frame)) << "a clip waiting for more samples still plays, as silence";
  EXPECT_EQ(frame, Frame{});
  writer->write(body_of(ramp_samples(7, 2)));
  writer.reset();  // cut short: 8 of the 10 samples came
  EXPECT_TRUE(queue.take(frame));
  EXPECT_EQ(frame, (Frame{7, 8, 100, 101}));
  EXPECT_TRUE(queue.take(frame));
  EXPECT_EQ(frame, (Frame{102, 0, 0, 0}));
  EXPECT_FALSE(queue.take(frame));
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

// The cap holds a clip's announced length from the moment it is queued, before any of its samples
// came, so a refusal comes before anything plays; what a clip cut short never got is given back
// once the pump has passed it.
TEST(SoundboardQueue, TheCapCountsAClipsAnnouncedLengthUntilItHasPlayed) {
  SoundboardQueue queue(10);
  EXPECT_EQ(queue.push(std::make_shared<SoundboardClip>(11)), kFull)
      << "refused on its announced length, before any of its samples came";
  auto arriving = std::make_shared<SoundboardClip>(8);
  auto writer = std::make_unique<ClipWriter>(arriving);
  ASSERT_EQ(queue.push(arriving), kQueued);
  EXPECT_EQ(queue.push(ramp(1, 3)), kFull) << "nothing written yet, but 8 samples are announced";
  ASSERT_EQ(queue.push(ramp(1, 2)), kQueued);
  writer->write(body_of(ramp_samples(1, 4)));
  writer.reset();  // cut short at 4 of 8
  std::array<std::int16_t, 4> frame{};
  EXPECT_TRUE(queue.take(frame));
  EXPECT_EQ(queue.push(ramp(1, 9)), kFull);
  EXPECT_EQ(queue.push(ramp(1, 8)), kQueued) << "the 4 samples that never came count no more";
}

TEST(SoundboardQueue, ClipsPushedFromAnotherThreadArriveWholeAndInOrder) {
  SoundboardQueue queue;
  constexpr int kClips = 200;
  constexpr std::size_t kClipSamples = 997;
  std::thread pusher([&] {
    for (int c = 0; c < kClips; ++c) {
      auto clip = std::make_shared<SoundboardClip>(kClipSamples);
      ASSERT_EQ(queue.push(clip), kQueued);
      // Written as a body arrives, in pieces that split samples, while the pump may be playing it.
      const auto body =
          body_of(std::vector<std::int16_t>(kClipSamples, static_cast<std::int16_t>(c + 1)));
      ClipWriter writer(clip);
      for (std::size_t at = 0; at < body.size(); at += 301)
        writer.write(std::span(body).subspan(at, std::min<std::size_t>(301, body.size() - at)));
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

// However the body is cut into pieces (a sample's two bytes in two pieces, empty pieces), the
// samples are the same; a trailing odd byte is ignored, and so are bytes past the announced length.
TEST(SoundboardClip, ARawBodyDecodesAsLittleEndianSamplesWhereverItsPiecesSplitIt) {
  const std::vector<std::uint8_t> body = {0x34, 0x12, 0xff, 0xff, 0x00, 0x80, 0x7f};
  struct Case {
    std::vector<std::size_t> pieces;
    std::size_t capacity;
    std::vector<std::int16_t> samples;
  };
  const Case cases[] = {
      {{7}, 3, {0x1234, -1, -32768}},
      {{1, 6}, 3, {0x1234, -1, -32768}},
      {{3, 4}, 3, {0x1234, -1, -32768}},
      {{0, 5, 0, 2}, 3, {0x1234, -1, -32768}},
      {{1, 1, 1, 1, 1, 1, 1}, 3, {0x1234, -1, -32768}},
      {{3, 4}, 2, {0x1234, -1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.pieces));
    auto clip = std::make_shared<SoundboardClip>(c.capacity);
    {
      ClipWriter writer(clip);
      std::size_t at = 0;
      for (const std::size_t n : c.pieces) {
        writer.write(std::span(body).subspan(at, n));
        at += n;
      }
      EXPECT_FALSE(clip->finished());
    }
    ASSERT_TRUE(clip->finished());
    EXPECT_EQ(std::vector<std::int16_t>(clip->samples(), clip->samples() + clip->written()),
              c.samples);
  }
}

}  // namespace
}  // namespace morvo::voice_engine

// The microphone sender's cushion: target from arrival gaps, filling with silence, the cap at
// target + 10, gaps counted once per dry spell, near-silent frames shed under the allowance,
// and mute.

#include "voice_engine/mic_cushion.h"

#include <gtest/gtest.h>

namespace morvo::voice_engine {
namespace {

MicCushion::Frame cushion_frame(std::int16_t value) { return MicCushion::Frame(480, value); }

TEST(MicCushion, TargetFollowsTheLongestRecentArrivalGap) {
  struct Case {
    const char* what;
    std::uint64_t gap_ms;
    std::uint32_t target;
  };
  const Case cases[] = {
      {"every 10 ms", 10, 2}, {"14 ms rounds down", 14, 2}, {"15 ms rounds halves down", 15, 2},
      {"16 ms", 16, 3},       {"95 ms stall", 95, 10},      {"a 300 ms stall is capped", 300, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MicCushion cushion;
    cushion.on_frame(cushion_frame(100), 1000, false);
    cushion.on_frame(cushion_frame(100), 1000 + c.gap_ms, false);
    EXPECT_EQ(cushion.target(), c.target);
  }
}

TEST(MicCushion, AStallIsRememberedForTheNextWindowOnly) {
  MicCushion cushion;
  std::uint64_t t = 0;
  cushion.on_frame(cushion_frame(1), t, false);
  cushion.on_frame(cushion_frame(1), t += 95, false);
  EXPECT_EQ(cushion.target(), 10u);
  // Regular arrivals from then on: the stall counts in its window and the next one.
  while (t < 9990) {
    cushion.on_frame(cushion_frame(1), t += 10, false);
    (void)cushion.on_tick(false);
    ASSERT_EQ(cushion.target(), 10u) << t;
  }
  cushion.on_frame(cushion_frame(1), t += 10, false);  // 10 000 ms: a third window
  EXPECT_EQ(cushion.target(), 2u);
}

TEST(MicCushion, FillsWithSilenceThenSendsInOrderAndCountsOneGapPerDrySpell) {
  MicCushion cushion;
  cushion.on_frame(cushion_frame(7), 0, false);
  EXPECT_EQ(cushion.on_tick(false)[0], 0);  // filling: 1 of 2
  EXPECT_EQ(cushion.send_gaps(), 0u);
  cushion.on_frame(cushion_frame(8), 10, false);
  EXPECT_EQ(cushion.on_tick(false)[0], 7);
  EXPECT_EQ(cushion.on_tick(false)[0], 8);
  EXPECT_EQ(cushion.on_tick(false)[0], 0);  // primed queue ran dry: one gap
  EXPECT_EQ(cushion.on_tick(false)[0], 0);  // filling again: no more gaps
  EXPECT_EQ(cushion.send_gaps(), 1u);
  EXPECT_FALSE(cushion.primed());
}

TEST(MicCushion, ABurstBeyondTargetPlusTenKeepsTheNewestTarget) {
  MicCushion cushion;
  cushion.on_frame(cushion_frame(0), 0, false);
  cushion.on_frame(cushion_frame(0), 95, false);  // target 10
  for (std::int16_t i = 1; i <= 18; ++i) cushion.on_frame(cushion_frame(i), 95, false);
  EXPECT_EQ(cushion.queued(), 20u);
  cushion.on_frame(cushion_frame(19), 95, false);  // 21 > 20: the oldest 11 go
  EXPECT_EQ(cushion.queued(), 10u);
  EXPECT_EQ(cushion.on_tick(false)[0], 10);
}

TEST(MicCushion, ANearSilentHeadFrameIsShedUnderTheAllowance) {
  MicCushion cushion;
  // Window 1: frames every 10 ms, the queue never drops below 3 after a send.
  std::uint64_t t = 0;
  for (int i = 0; i < 5; ++i) cushion.on_frame(cushion_frame(500), t += 10, false);
  for (int i = 0; i < 2; ++i) ASSERT_EQ(cushion.on_tick(false)[0], 500);
  EXPECT_EQ(cushion.queued(), 3u);
  // Window 2 starts with the next arrival: allowance = min level 3 - 1 = 2.
  cushion.on_frame(cushion_frame(31), t = 5000, false);
  EXPECT_EQ(cushion.drop_allowance(), 2u);
  std::vector<std::int16_t> sent;
  while (cushion.queued() > 0) sent.push_back(cushion.on_tick(false)[0]);
  // The queue is 500, 500, 500, 31: only a near-silent head is shed, and the head is never.
  EXPECT_EQ(sent, (std::vector<std::int16_t>{500, 500, 500, 31}));
  MicCushion shed;
  for (int i = 0; i < 5; ++i) shed.on_frame(cushion_frame(500), t = 10 * (i + 1), false);
  for (int i = 0; i < 2; ++i) (void)shed.on_tick(false);
  shed.on_frame(cushion_frame(-31), 5000, false);
  (void)shed.on_tick(false);
  (void)shed.on_tick(false);
  (void)shed.on_tick(false);  // head is now the -31 frame, with nothing behind it: kept
  EXPECT_EQ(shed.queued(), 1u);
  shed.on_frame(cushion_frame(900), 5010, false);
  EXPECT_EQ(shed.on_tick(false)[0], 900);  // -31 shed, the next frame sent in the same tick
  EXPECT_EQ(shed.drop_allowance(), 1u);
}

TEST(MicCushion, MuteEmptiesTheQueueAndUnmuteRefillsWithSilence) {
  MicCushion cushion;
  for (int i = 0; i < 3; ++i) cushion.on_frame(cushion_frame(5), 10 * i, false);
  ASSERT_EQ(cushion.on_tick(false)[0], 5);
  EXPECT_EQ(cushion.on_tick(true)[0], 0);
  EXPECT_EQ(cushion.queued(), 0u);
  cushion.on_frame(cushion_frame(5), 40, true);  // dropped while muted
  EXPECT_EQ(cushion.queued(), 0u);
  cushion.on_frame(cushion_frame(6), 50, false);
  EXPECT_EQ(cushion.on_tick(false)[0], 0);  // first frame after unmuting is silence
  EXPECT_EQ(cushion.send_gaps(), 0u);
}

}  // namespace
}  // namespace morvo::voice_engine

/*
 * Drives PlaybackMixer by hand on one thread. A track is added and gets an id, deliver_frame
 * queues samples under that sid and id, and each mix_frame takes up to 480 samples per track, 10
 * ms at 48 kHz, and writes their sum. Track changes wait in a command ring until a mix step or
 * apply_pending_commands takes them in. The tests read the output samples and the shared counters
 * to check fades, gaps, the latency cap, silence trimming, gains and limits.
 */
#include "voice_engine/playback_mixer.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

namespace morvo::voice_engine {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::int16_t kHalf = 16384;  // 0.5 full scale

struct Lines {
  std::vector<std::string> lines;
  MixerDiagnostics sink() {
    // The callback holds a pointer to this object, so it must stay in place for as long as a mixer
    // uses it.
    return [this](const std::string& line) { lines.push_back(line); };
  }
};

class MixerTest : public ::testing::Test {
 protected:
  std::uint64_t add(const std::string& sid, const std::string& identity = "bob",
                    bool soundboard = false) {
    auto id = mixer.add_playback_track(sid, identity, soundboard);
    EXPECT_TRUE(id.has_value());
    // Falls back to 0 after a failed add so that the test can run on and report its other
    // failures.
    return id.value_or(0);
  }
  // Queues n samples of one value for the track, arriving at `at`.
  void feed(const std::string& sid, std::uint64_t id, std::size_t n, std::int16_t value = kHalf,
            Clock::time_point at = Clock::time_point{}) {
    std::vector<std::int16_t> samples(n, value);
    // Expecting kQueued makes a wrong sid or id fail here, rather than later as unexplained
    // silence.
    EXPECT_EQ(mixer.deliver_frame(sid, id, samples, 48000, 1, at), FrameDelivery::kQueued);
  }
  std::array<float, 480> step() {
    std::array<float, 480> out{};
    out.fill(7.0f);  // mix_frame must overwrite, not add to, the buffer
    mixer.mix_frame(out);
    return out;
  }
  MixerCounters& counters() { return mixer.counters(); }

  // Declared before the mixer so that it is built first and destroyed last; the mixer's callback
  // writes into it.
  Lines lines;
  PlaybackMixer mixer{lines.sink()};
};

TEST_F(MixerTest, NoTracksGiveSilence) {
  for (float v : step()) EXPECT_EQ(v, 0.0f);
}

TEST_F(MixerTest, AFullTrackIsFadedInOnceThenPlaysUnfadedWithoutGaps) {
  const auto id = add("TR_1");
  feed("TR_1", id, 480);
  auto first = step();
  for (int i : {0, 1, 240, 479})
    EXPECT_FLOAT_EQ(first[i], 0.5f * static_cast<float>(i) / 480.0f) << i;
  for (int round = 0; round < 3; ++round) {
    feed("TR_1", id, 480);
    auto out = step();
    for (int i : {0, 100, 479}) EXPECT_FLOAT_EQ(out[i], 0.5f) << i;
  }
  EXPECT_EQ(counters().gaps.load(), 0u);
  // The queue is measured after the block is taken out. Each step here uses up all that was
  // queued, so the sum stays 0.
  EXPECT_EQ(counters().queue_sum_samples.load(), 0u);
  EXPECT_EQ(counters().mixed_frames.load(), 4u);
}

TEST_F(MixerTest, ARunningTrackThatRunsShortFadesOutAndCountsOneGap) {
  const auto id = add("TR_1");
  feed("TR_1", id, 480);
  step();
  feed("TR_1", id, 100);
  auto out = step();
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  // The fade-out spans the 100 samples that exist, not the whole block: sample 99 is down to
  // 0.005, and the rest of the block is silence.
  EXPECT_FLOAT_EQ(out[99], 0.5f * (1.0f - 99.0f / 100.0f));
  EXPECT_EQ(out[100], 0.0f);
  EXPECT_EQ(counters().gaps.load(), 1u);
  step();  // nothing queued: skipped, no second gap
  EXPECT_EQ(counters().gaps.load(), 1u);
  EXPECT_EQ(counters().mixed_frames.load(), 2u);
}

TEST_F(MixerTest, ANewShortTrackGetsBothFadesAndNoGap) {
  const auto id = add("TR_1");
  feed("TR_1", id, 200);
  auto out = step();
  for (int i : {0, 50, 100, 199}) {
    const float r = static_cast<float>(i) / 200.0f;
    // Both ramps are multiplied. Sample 100 of 200 has 0.5 * 0.5 * 0.5 = 0.125. No gap is counted
    // because the track wasn't yet running when it came up short.
    EXPECT_NEAR(out[i], 0.5f * r * (1.0f - r), 1e-6f) << i;
  }
  EXPECT_EQ(out[200], 0.0f);
  EXPECT_EQ(counters().gaps.load(), 0u);
}

TEST_F(MixerTest, LatencyCapCutsAQueueAbove200msTo100ms) {
  struct Case {
    std::size_t queued;
    std::uint64_t queue_sum;  // after one step
  };
  // Above 9600 samples the queue is cut to 4800 and the step then takes 480, leaving 4320. Exactly
  // 9600 is not cut and leaves 9120, so the limit itself is still allowed.
  for (const Case c : {Case{12000, 4320}, Case{9600, 9120}, Case{9601, 4320}}) {
    PlaybackMixer m{lines.sink()};
    const auto id = m.add_playback_track("TR_1", "bob", false).value();
    std::vector<std::int16_t> samples(c.queued, kHalf);
    // Mark the first sample that must survive the cut so that the mixed block can be checked.
    if (c.queued > 9600) samples[c.queued - 4800 + 1] = 0;
    ASSERT_EQ(m.deliver_frame("TR_1", id, samples, 48000, 1, {}), FrameDelivery::kQueued);
    std::array<float, 480> out{};
    m.mix_frame(out);
    EXPECT_EQ(m.counters().queue_sum_samples.load(), c.queue_sum) << c.queued;
    // Looks at sample 1 because the fade-in makes sample 0 silent in any case. After a cut the
    // zero marker sits here; without one the sample is 0.5 / 480, about 0.001.
    EXPECT_NEAR(out[1], c.queued > 9600 ? 0.0f : 0.5f / 480.0f, 1e-7f) << c.queued;
  }
}

// Builds a trim budget: a queue that stays at `level` samples after every step of a whole 4 s
// window gives a budget of level - 480 for the next window; the queue then holds level + 480.
void build_budget(MixerTest& t, PlaybackMixer& m, std::uint64_t id, std::size_t level,
                  std::int16_t value) {
  (void)t;
  // Each step takes 480 and the delivery after it puts 480 back, so the low point after a step is
  // exactly `level`. 400 steps of 10 ms fill the 4 s window. Keep 480 + level at or below 9600, or
  // the latency cap cuts the queue and the budget is no longer the one described.
  std::vector<std::int16_t> lead(480 + level, value);
  ASSERT_EQ(m.deliver_frame("TR_1", id, lead, 48000, 1, {}), FrameDelivery::kQueued);
  std::vector<std::int16_t> frame(480, value);
  std::array<float, 480> out{};
  for (int s = 0; s < 400; ++s) {
    m.mix_frame(out);
    ASSERT_EQ(m.deliver_frame("TR_1", id, frame, 48000, 1, {}), FrameDelivery::kQueued);
  }
}

TEST_F(MixerTest, SilenceTrimSpendsItsBudgetAtMost240PerStep) {
  const auto id = add("TR_1");
  // A level of 1480 gives a budget of 1000. The samples are 99 here and -99 below, the largest
  // values that still pass as near silence.
  build_budget(*this, mixer, id, 1480, 99);
  EXPECT_EQ(counters().trimmed_samples.load(), 0u);  // trimming was off
  mixer.set_trim(true);
  std::vector<std::uint64_t> trimmed;
  for (int s = 0; s < 6; ++s) {
    const auto before = counters().trimmed_samples.load();
    feed("TR_1", id, 480, -99);
    step();
    trimmed.push_back(counters().trimmed_samples.load() - before);
  }
  // 4 * 240 + 40 = 1000, after which the budget is spent and nothing more is cut, although the
  // input is still quiet.
  EXPECT_EQ(trimmed, (std::vector<std::uint64_t>{240, 240, 240, 240, 40, 0}));
}

TEST_F(MixerTest, OneSampleOutsideNearSilenceBlocksThatStepsTrim) {
  struct Case {
    std::size_t position;
    std::int16_t value;
    std::uint64_t trimmed;
  };
  // Just the first 240 queued samples, those that would be dropped, are examined: 100 at position
  // 239 or before blocks the trim, at position 240 it doesn't.
  for (const Case c : {Case{0, 100, 0}, Case{239, -100, 0}, Case{240, 100, 240}, Case{0, 99, 240},
                       Case{120, -99, 240}}) {
    PlaybackMixer m{lines.sink()};
    const auto id = m.add_playback_track("TR_1", "bob", false).value();
    build_budget(*this, m, id, 1480, 0);
    // Empty the queue exactly, without trimming, keeping the track running: 1960 -> 1480 ->
    // 1000, + 440, -> 960 -> 480 -> 0.
    std::array<float, 480> out{};
    m.mix_frame(out);
    m.mix_frame(out);
    std::vector<std::int16_t> fill(440, 0);
    ASSERT_EQ(m.deliver_frame("TR_1", id, fill, 48000, 1, {}), FrameDelivery::kQueued);
    for (int s = 0; s < 3; ++s) m.mix_frame(out);
    ASSERT_EQ(m.counters().gaps.load(), 0u);
    // 240 samples to trim plus 480 to mix, so a trim doesn't leave the step short.
    std::vector<std::int16_t> frame(720, 0);
    frame[c.position] = c.value;
    ASSERT_EQ(m.deliver_frame("TR_1", id, frame, 48000, 1, {}), FrameDelivery::kQueued);
    m.set_trim(true);
    m.mix_frame(out);
    EXPECT_EQ(m.counters().trimmed_samples.load(), c.trimmed) << c.position << " " << c.value;
  }
}

TEST_F(MixerTest, AGapSoonAfterATrimCountsInBothCountersALaterOneOnlyInGaps) {
  struct Case {
    int quiet_steps_after_trim;
    std::uint32_t gaps_after_trim;
  };
  // The trim step leaves 480 since the trim, each later step adds 480: the gap step after k
  // quiet steps sees 480 * (k + 2), within 96 000 up to k = 198.
  for (const Case c : {Case{1, 1}, Case{198, 1}, Case{199, 0}, Case{300, 0}}) {
    PlaybackMixer m{lines.sink()};
    const auto id = m.add_playback_track("TR_1", "bob", false).value();
    build_budget(*this, m, id, 720, 0);
    m.set_trim(true);
    std::vector<std::int16_t> frame(480, 0);
    std::array<float, 480> out{};
    m.mix_frame(out);  // 1200 queued: trims the budget's 240, mixes 480
    ASSERT_EQ(m.counters().trimmed_samples.load(), 240u);
    // 480 queued now; keep the track fed with exact frames, then let it run dry.
    for (int s = 1; s < c.quiet_steps_after_trim; ++s) {
      m.mix_frame(out);
      ASSERT_EQ(m.deliver_frame("TR_1", id, frame, 48000, 1, {}), FrameDelivery::kQueued);
    }
    m.mix_frame(out);  // the last 480
    m.mix_frame(out);  // runs dry: a gap
    EXPECT_EQ(m.counters().gaps.load(), 1u) << c.quiet_steps_after_trim;
    EXPECT_EQ(m.counters().gaps_after_trim.load(), c.gaps_after_trim) << c.quiet_steps_after_trim;
  }
}

TEST_F(MixerTest, ATracksEndTakesBackTheGapItCountedInBothCounters) {
  PlaybackMixer m{lines.sink()};
  const auto id = m.add_playback_track("TR_1", "bob", false).value();
  build_budget(*this, m, id, 720, 0);
  m.set_trim(true);
  std::array<float, 480> out{};
  m.mix_frame(out);  // 1200 queued: trims 240, mixes 480
  m.mix_frame(out);
  m.mix_frame(out);  // dry within 2 s of the trim
  ASSERT_EQ(m.counters().gaps.load(), 1u);
  ASSERT_EQ(m.counters().gaps_after_trim.load(), 1u);
  // A stream that ends also runs dry, so its last gap is not a playback fault and is taken back.
  // The counters change at once, without waiting for a mix step.
  m.remove_playback_track("TR_1");
  EXPECT_EQ(m.counters().gaps.load(), 0u);
  EXPECT_EQ(m.counters().gaps_after_trim.load(), 0u);
}

TEST_F(MixerTest, RemovingAGappedTrackNeverTakesTheCounterBelowZero) {
  const auto id = add("TR_1");
  feed("TR_1", id, 480);
  step();
  step();                    // gap
  // The counter is unsigned, so taking the gap back from 0 would wrap to a huge number. The
  // removal has to stop at 0.
  counters().gaps.store(0);  // the statistics reader's view was reset elsewhere
  mixer.remove_playback_track("TR_1");
  EXPECT_EQ(counters().gaps.load(), 0u);
}

TEST_F(MixerTest, AFrameAfterAGapClearsItsMarkSoTheEndCountsNothing) {
  const auto id = add("TR_1");
  feed("TR_1", id, 480);
  step();
  step();  // gap
  // New samples prove that the gap was a real interruption and not the end of the stream, so the
  // later removal leaves it counted.
  feed("TR_1", id, 480);
  mixer.remove_playback_track("TR_1");
  EXPECT_EQ(counters().gaps.load(), 1u);
}

TEST_F(MixerTest, TargetGainChangesAreSmoothedWithTheFiveMillisecondConstant) {
  const auto id = add("TR_1");
  feed("TR_1", id, 480, 32767);
  step();
  mixer.set_participant_volume("bob", 0.0f);
  feed("TR_1", id, 480, 32767);
  feed("TR_1", id, 480, 32767);  // keep the track running so the step is not faded out
  auto out = step();
  // The gain falls as exp(-n / 240), as 5 ms is 240 samples: about 0.37 after 240 samples and 0.14
  // after 480. The tolerance covers the one-sample offset and the input being just under full
  // scale.
  EXPECT_NEAR(out[239], std::exp(-1.0f), 0.01f);
  EXPECT_NEAR(out[479], std::exp(-2.0f), 0.01f);
}

TEST_F(MixerTest, GainsComeFromTheParticipantVolumeAndTheSoundVolumeForSoundboardTracks) {
  mixer.set_participant_volume("bob", 0.5f);
  mixer.set_sound_volume(0.4f);
  add("TR_mic", "bob", false);
  add("TR_sb", "bob", true);
  add("TR_eve", "eve", true);
  // The volumes were set before the tracks were added and still apply. Soundboard tracks multiply
  // both volumes, 0.5 * 0.4 = 0.2, while the microphone track ignores the sound volume. Eve has no
  // volume of her own yet, so 1 * 0.4 remains.
  EXPECT_FLOAT_EQ(mixer.track_target_gain("TR_mic").value(), 0.5f);
  EXPECT_FLOAT_EQ(mixer.track_target_gain("TR_sb").value(), 0.2f);
  EXPECT_FLOAT_EQ(mixer.track_target_gain("TR_eve").value(), 0.4f);
  mixer.set_sound_volume(1.0f);
  mixer.set_participant_volume("eve", 0.25f);
  EXPECT_FLOAT_EQ(mixer.track_target_gain("TR_sb").value(), 0.5f);
  EXPECT_FLOAT_EQ(mixer.track_target_gain("TR_eve").value(), 0.25f);
  EXPECT_FLOAT_EQ(mixer.track_target_gain("TR_mic").value(), 0.5f);
}

TEST_F(MixerTest, TracksAreSummedWithTheirOwnGains) {
  // Set before Eve's track exists, so the track starts at this gain and no smoothing disturbs the
  // exact comparison.
  mixer.set_participant_volume("eve", 0.5f);
  const auto bob = add("TR_1", "bob");
  const auto eve = add("TR_2", "eve");
  for (int s = 0; s < 2; ++s) {
    feed("TR_1", bob, 480, 8192);
    feed("TR_2", eve, 480, 8192);
  }
  // The first block is faded in, so the sum is checked on the second: 8192 / 32768 = 0.25 for Bob
  // and half of that for Eve.
  step();
  auto out = step();
  EXPECT_FLOAT_EQ(out[10], 0.25f + 0.125f);
}

TEST_F(MixerTest, ASixtyFifthTrackIsRefusedAndTheOthersKeepPlaying) {
  std::vector<std::uint64_t> ids;
  // All 65 adds and deliveries succeed; the limit of 64 applies when a step takes the tracks into
  // the mix list.
  for (int t = 0; t < 65; ++t) ids.push_back(add("TR_" + std::to_string(t)));
  for (int t = 0; t < 65; ++t) feed("TR_" + std::to_string(t), ids[t], 960, 256);
  step();
  EXPECT_EQ(mixer.mixing_tracks(), 64u);
  auto out = step();
  EXPECT_FLOAT_EQ(out[0], 64.0f * 256.0f / 32768.0f);
}

TEST_F(MixerTest, RemovingAnIdNotInTheMixListChangesNothing) {
  const auto id = add("TR_1");
  feed("TR_1", id, 960);
  step();
  mixer.remove_playback_track("TR_other");
  // The right sid with an id that doesn't match must be ignored as well.
  mixer.remove_playback_track("TR_1", id + 1);
  auto out = step();
  EXPECT_FLOAT_EQ(out[0], 0.5f);
  EXPECT_EQ(mixer.mixing_tracks(), 1u);
}

TEST_F(MixerTest, ACommandRingFullOfChangesRefusesTheNextTrackWithOneLine) {
  // No step runs between the adds, so the 256 changes stay in the ring and fill it.
  for (int t = 0; t < 256; ++t) add("TR_" + std::to_string(t));
  EXPECT_FALSE(mixer.add_playback_track("TR_late", "bob", false).has_value());
  ASSERT_EQ(lines.lines.size(), 1u);
  EXPECT_EQ(lines.lines[0], "voice playback: too many track changes waiting, dropped one");
  // Frames for the refused track find no entry.
  std::vector<std::int16_t> frame(480, 1);
  EXPECT_EQ(mixer.deliver_frame("TR_late", 0, frame, 48000, 1, {}), FrameDelivery::kNoEntry);
  // Once the changes are applied (by a step, or by the output thread while no device plays)
  // tracks are taken again.
  mixer.apply_pending_commands();
  EXPECT_TRUE(mixer.add_playback_track("TR_late", "bob", false).has_value());
}

TEST_F(MixerTest, AReaderOfAnEarlierSubscriptionTouchesOnlyItsOwnEntry) {
  const auto old_id = add("TR_1");
  const auto new_id = add("TR_1");  // resubscribed under the same sid
  ASSERT_NE(old_id, new_id);
  std::vector<std::int16_t> frame(480, kHalf);
  // The second add replaced the entry, so frames sent with the old id are dropped instead of being
  // mixed into the new subscription's queue.
  EXPECT_EQ(mixer.deliver_frame("TR_1", old_id, frame, 48000, 1, {}), FrameDelivery::kNoEntry);
  mixer.remove_playback_track("TR_1", old_id);  // the stale reader's stream ended
  EXPECT_EQ(mixer.deliver_frame("TR_1", new_id, frame, 48000, 1, {}), FrameDelivery::kQueued);
  step();
  EXPECT_EQ(mixer.mixing_tracks(), 1u);
  mixer.remove_playback_track("TR_1", new_id);
  step();
  EXPECT_EQ(mixer.mixing_tracks(), 0u);
}

TEST_F(MixerTest, OnlyFortyEightKilohertzMonoFramesAreQueued) {
  struct Case {
    std::uint32_t rate;
    std::uint32_t channels;
    FrameDelivery expected;
  };
  const auto id = add("TR_1");
  std::vector<std::int16_t> frame(480, kHalf);
  for (const Case c :
       {Case{48000, 1, FrameDelivery::kQueued}, Case{44100, 1, FrameDelivery::kWrongShape},
        Case{48000, 2, FrameDelivery::kWrongShape}, Case{0, 0, FrameDelivery::kWrongShape}}) {
    EXPECT_EQ(mixer.deliver_frame("TR_1", id, frame, c.rate, c.channels, {}), c.expected)
        << c.rate << "/" << c.channels;
  }
  step();
  // This step finds nothing to mix. Had a refused frame been queued, it would raise the count to
  // 2.
  step();
  EXPECT_EQ(counters().mixed_frames.load(), 1u);  // only the one good frame was queued
}

TEST_F(MixerTest, LongestDeliveryGapFollowsArrivalTimes) {
  const auto id = add("TR_1");
  const Clock::time_point t0{std::chrono::seconds(5)};
  for (int k = 0; k < 5; ++k) feed("TR_1", id, 480, 0, t0 + k * 10ms);
  // The first frame has no earlier arrival to be measured from, so the 5 s start time adds no gap.
  EXPECT_EQ(counters().longest_delivery_gap_us.load(), 10000u);
  feed("TR_1", id, 480, 0, t0 + 40ms + 250ms);
  EXPECT_EQ(counters().longest_delivery_gap_us.load(), 250000u);
  feed("TR_1", id, 480, 0, t0);  // a clock that went backwards counts 0
  // The maximum is kept, and the negative interval must not wrap to a huge unsigned value.
  EXPECT_EQ(counters().longest_delivery_gap_us.load(), 250000u);
}

}  // namespace
}  // namespace morvo::voice_engine

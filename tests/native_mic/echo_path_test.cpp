/*
 * Checks how a suppression setting becomes a mode, how an echo path is built from that mode and an
 * echo flag, and how the echo statistics bound their histories. The path takes its processing
 * module from a factory passed in by the caller, so the test hands over a lambda that records the
 * requested configuration and returns a no-op processor. The statistics are exercised on their
 * own, by overfilling them and then resetting them.
 */
#include "native_mic/echo_path.h"
#include "platform/apm/fake/no_op_audio_processor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvo::native_mic {
namespace {

TEST(SuppressionMode, ParsesExactNamesAndDefaultsToStandard) {
  struct Case {
    std::optional<std::string_view> text;
    SuppressionMode mode;
  };
  // Matching is case-sensitive, so "Off" does not switch suppression off; like empty and absent
  // text it gives kStandard.
  for (const Case& c :
       {Case{"off", SuppressionMode::kOff}, Case{"rnnoise", SuppressionMode::kRnnoise},
        Case{"enhanced", SuppressionMode::kEnhanced}, Case{"standard", SuppressionMode::kStandard},
        Case{"Off", SuppressionMode::kStandard}, Case{"", SuppressionMode::kStandard},
        Case{std::nullopt, SuppressionMode::kStandard}}) {
    EXPECT_EQ(parse_suppression_mode(c.text), c.mode) << c.text.value_or("(absent)");
  }
}

TEST(EchoPathWithFakeModuleFactory,
     CreatesTheModuleWithEchoAsAskedAndNoiseSuppressionOnlyInStandardMode) {
  struct Case {
    SuppressionMode mode;
    bool echo;
    platform::apm::Config expected;
  };
  // The first flag follows the echo argument and the last is true for kStandard alone; the middle
  // two are the same in every case.
  for (const Case& c : {Case{SuppressionMode::kStandard, true, {true, false, true, true}},
                        Case{SuppressionMode::kStandard, false, {false, false, true, true}},
                        Case{SuppressionMode::kOff, true, {true, false, true, false}},
                        Case{SuppressionMode::kEnhanced, false, {false, false, true, false}}}) {
    std::vector<platform::apm::Config> seen;
    const EchoPath path =
        EchoPath::create(c.mode, c.echo, [&](const platform::apm::Config& config) {
          seen.push_back(config);
          return platform::apm::CreateResult::success(
              std::make_unique<platform::apm::NoOpAudioProcessor>());
        });
    // Creating one path must call the factory exactly once. The assertion also stops the test
    // before seen[0] is read from an empty vector.
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].echo_cancellation, c.expected.echo_cancellation);
    EXPECT_EQ(seen[0].gain_control, c.expected.gain_control);
    EXPECT_EQ(seen[0].high_pass_filter, c.expected.high_pass_filter);
    EXPECT_EQ(seen[0].noise_suppression, c.expected.noise_suppression);
    EXPECT_EQ(path.mode, c.mode);
    EXPECT_EQ(path.echo, c.echo);
    // A new path starts with an empty reverse ring: the producer sees the full capacity free and
    // the consumer finds nothing to read.
    EXPECT_EQ(path.reverse_producer->value.free_slots(), kReverseRingSamples);
    EXPECT_EQ(path.reverse_consumer->value.available(), 0u);
  }
}

TEST(EchoStats, HistoriesKeepTheNewestValuesOldestFirstAndResetEmptiesAll) {
  EchoStats stats;
  for (int i = 0; i < 400; ++i) {
    stats.far_levels.push_back(static_cast<float>(i));
    stats.near_levels.push_back(static_cast<float>(-i));
    stats.votes.push_back(i % 2 == 0);
  }
  // After 400 pushes, a history of 325 has dropped values 0 to 74, so its oldest is 75. The near
  // levels keep 300 and start at -100; the votes keep 100, from i = 300 (even, true) to i = 399
  // (odd, false).
  ASSERT_EQ(stats.far_levels.size(), 325u);
  EXPECT_EQ(stats.far_levels[0], 75.0f);
  EXPECT_EQ(stats.far_levels.back(), 399.0f);
  ASSERT_EQ(stats.near_levels.size(), 300u);
  EXPECT_EQ(stats.near_levels[0], -100.0f);
  ASSERT_EQ(stats.votes.size(), 100u);
  EXPECT_TRUE(stats.votes[0]);
  EXPECT_FALSE(stats.votes.back());

  // Both fields are moved off their reset values first, otherwise the checks after reset() would
  // prove nothing.
  stats.frame_counter = 12;
  stats.echo_bypass = true;
  stats.reset();
  EXPECT_TRUE(stats.far_levels.empty());
  EXPECT_TRUE(stats.near_levels.empty());
  EXPECT_TRUE(stats.votes.empty());
  EXPECT_EQ(stats.frame_counter, 0u);
  EXPECT_FALSE(stats.echo_bypass);
}

}  // namespace
}  // namespace morvo::native_mic

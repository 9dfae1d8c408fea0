#include "native_mic/gain_chain.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

namespace morvo::native_mic {
namespace {

using Frame = std::array<std::int16_t, audio::kFrameSamples>;

constexpr float kCeilingSample = 0.794f * 32767.0f;

// A 1 kHz sine (exactly ten periods per frame) whose RMS level is `level_db` dBFS.
Frame tone(float level_db) {
  Frame f{};
  const double amplitude = std::sqrt(2.0) * std::pow(10.0, level_db / 20.0) * 32768.0;
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
    f[i] = static_cast<std::int16_t>(std::lround(
        std::clamp(amplitude * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 48.0),
                   -32768.0, 32767.0)));
  }
  return f;
}

Frame silence() { return Frame{}; }

Frame square_full_scale() {
  Frame f{};
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i) f[i] = (i / 24) % 2 ? -32768 : 32767;
  return f;
}

int peak(const Frame& f) {
  int p = 0;
  for (auto s : f) p = std::max(p, std::abs(static_cast<int>(s)));
  return p;
}

// Each test gets its own learned-level cell so no state leaks between tests.
GainChain fresh_chain() { return GainChain(audio::SharedF32(0.0f)); }

TEST(GainChainLimiter, OutputNeverExceedsTheCeilingWhateverTheInput) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> any_sample(-32768, 32767);
  for (float input_gain : {1.0f, 2.0f}) {
    GainChain chain = fresh_chain();
    for (int n = 0; n < 400; ++n) {
      Frame f;
      switch (n % 4) {
        case 0:
          f = square_full_scale();
          break;
        case 1:
          for (auto& s : f) s = static_cast<std::int16_t>(any_sample(rng));
          break;
        case 2:
          f = silence();
          f[n % audio::kFrameSamples] = -32768;
          break;  // a lone click
        default:
          f = tone(-3.0f);
          break;
      }
      const GainFrame out = chain.process(f, input_gain, kGateOffDb);
      ASSERT_LE(peak(out.samples), kCeilingSample) << "frame " << n << " gain " << input_gain;
    }
  }
}

TEST(GainChainLimiter, HoldsAFullScaleSquareWaveNearTheCeiling) {
  GainChain chain = fresh_chain();
  for (int n = 0; n < 15; ++n) {
    const GainFrame out = chain.process(square_full_scale(), 1.0f, kGateOffDb);
    // From the fifth frame the gate has faded in; the automatic gain is still above -2 dB.
    if (n >= 5) {
      EXPECT_GE(peak(out.samples), 0.78f * 32767.0f) << n;
      EXPECT_LE(peak(out.samples), kCeilingSample) << n;
    }
  }
}

TEST(GainChainGate, WithoutGateFadesInWithTheAttackCoefficient) {
  GainChain chain = fresh_chain();
  double expected = 0.0;
  for (int n = 1; n <= 4; ++n) {
    const GainFrame out = chain.process(tone(-26.0f), 1.0f, kGateOffDb);
    EXPECT_TRUE(out.gate_open);
    expected = 1.0 - (1.0 - expected) * std::pow(1.0 - 0.00415802, 480.0);
    EXPECT_NEAR(chain.gate_gain(), expected, 1e-4) << "frame " << n;
  }
  EXPECT_NEAR(chain.gate_gain(), 1.0, 1e-3);
}

// Manual threshold -40 dB: open while speech at -30 dBFS is above it, held for 24 more frames
// after it stops, then released with the release coefficient towards silence.
TEST(GainChainGate, ManualThresholdHoldsThenReleases) {
  GainChain chain = fresh_chain();
  for (int n = 0; n < 30; ++n) {
    const GainFrame out = chain.process(tone(-30.0f), 1.0f, -40.0f);
    ASSERT_TRUE(out.gate_open) << n;
    ASSERT_GT(out.level_db, -40.0f);
  }
  for (int n = 1; n <= 24; ++n) {
    const GainFrame out = chain.process(silence(), 1.0f, -40.0f);
    EXPECT_TRUE(out.gate_open) << "silent frame " << n;
    EXPECT_NEAR(out.level_db, -200.0f, 1e-3f);
  }
  const float held = chain.gate_gain();
  EXPECT_GT(held, 0.999f);
  const double per_frame = std::pow(1.0 - 0.0002603531, 480.0);
  for (int n = 1; n <= 10; ++n) {
    const GainFrame out = chain.process(silence(), 1.0f, -40.0f);
    EXPECT_FALSE(out.gate_open) << "silent frame " << 24 + n;
    EXPECT_NEAR(chain.gate_gain(), held * std::pow(per_frame, n), 1e-4) << n;
  }
}

TEST(GainChainGate, ClosedManualGateMutesAndClosedAutomaticGateAttenuates) {
  struct Case {
    float threshold;
    float closed_gain;
  };
  for (const Case tc : {Case{-20.0f, 0.0f}, Case{kGateAutomatic, 0.178f}}) {
    GainChain chain = fresh_chain();
    GainFrame out;
    for (int n = 0; n < 300; ++n) out = chain.process(tone(-60.0f), 1.0f, tc.threshold);
    EXPECT_FALSE(out.gate_open);
    EXPECT_NEAR(chain.gate_gain(), tc.closed_gain, 1e-4) << tc.threshold;
    if (tc.closed_gain == 0.0f) {
      EXPECT_EQ(peak(out.samples), 0);
    }
  }
}

// Automatic gate: loud frames (input level -45 dB) between silent ones. A burst shorter than
// three frames is held for 5 frames, a longer one for 25.
struct BurstCase {
  int loud_frames;
  int open_after;  // silent frames that still report the gate open
};

void PrintTo(const BurstCase& c, std::ostream* os) { *os << c.loud_frames << " loud frames"; }

class GainChainAutoGate : public ::testing::TestWithParam<BurstCase> {};

TEST_P(GainChainAutoGate, HoldAfterABurst) {
  const BurstCase tc = GetParam();
  GainChain chain = fresh_chain();
  for (int n = 0; n < 10; ++n)
    ASSERT_FALSE(chain.process(silence(), 1.0f, kGateAutomatic).gate_open);
  for (int n = 0; n < tc.loud_frames; ++n) {
    ASSERT_TRUE(chain.process(tone(-45.0f), 1.0f, kGateAutomatic).gate_open);
  }
  int open = 0;
  for (int n = 0; n < 40; ++n) {
    const bool is_open = chain.process(silence(), 1.0f, kGateAutomatic).gate_open;
    if (!is_open) break;
    ++open;
  }
  EXPECT_EQ(open, tc.open_after);
}

INSTANTIATE_TEST_SUITE_P(Bursts, GainChainAutoGate,
                         ::testing::Values(BurstCase{1, 4}, BurstCase{2, 4}, BurstCase{3, 24},
                                           BurstCase{10, 24}));

TEST(GainChainGate, AutomaticGateOpensAtMinus50AndStaysOpenDownToMinus56) {
  GainChain chain = fresh_chain();
  // Closed: -52 dB is below the opening threshold; the first frame after silence stays shut.
  EXPECT_FALSE(chain.process(tone(-52.0f), 1.0f, kGateAutomatic).gate_open);
  // Open at -48, then falling to -52 and -54 keeps it open by level, not only by hold: after
  // 30 frames at -54 the 25-frame hold would have run out.
  EXPECT_TRUE(chain.process(tone(-48.0f), 1.0f, kGateAutomatic).gate_open);
  for (int n = 0; n < 30; ++n) {
    EXPECT_TRUE(chain.process(tone(n < 2 ? -52.0f : -54.0f), 1.0f, kGateAutomatic).gate_open) << n;
  }
  // Below -56 the hold runs down: 25 frames (the run was long), 24 of them still open.
  int open = 0;
  while (chain.process(tone(-58.0f), 1.0f, kGateAutomatic).gate_open && open < 40) ++open;
  EXPECT_EQ(open, 24);
}

// Automatic gain after a long stretch of noise at `noise_db` and then speech at `speech_db`:
// it settles on -26 dBFS - speech level, at most +15 dB and never lifting the noise floor above
// -50 dB, at least -15 dB.
struct AgcCase {
  float noise_db;
  float speech_db;
  float settled_gain_db;
};

void PrintTo(const AgcCase& c, std::ostream* os) {
  *os << "noise " << c.noise_db << " dB, speech " << c.speech_db << " dB";
}

class GainChainAutomaticGain : public ::testing::TestWithParam<AgcCase> {};

TEST_P(GainChainAutomaticGain, SettlesWithinItsLimits) {
  const AgcCase tc = GetParam();
  GainChain chain = fresh_chain();
  const Frame noise = tc.noise_db <= -100.0f ? silence() : tone(tc.noise_db);
  for (int n = 0; n < 4000; ++n) (void)chain.process(noise, 1.0f, kGateOffDb);
  if (tc.noise_db > -100.0f) {
    EXPECT_NEAR(chain.noise_floor_db(), tc.noise_db, 0.5f);
  }

  const Frame speech = tone(tc.speech_db);
  float previous = chain.automatic_gain_db();
  for (int n = 1; n <= 2000; ++n) {
    (void)chain.process(speech, 1.0f, kGateOffDb);
    const float moved = std::fabs(chain.automatic_gain_db() - previous);
    previous = chain.automatic_gain_db();
    // Speech is counted from the third loud frame; 100 voiced frames move 0.1 dB at most.
    const float step = n < 3 + 99 ? 0.1f : 0.06f;
    ASSERT_LE(moved, step + 1e-4f) << "frame " << n;
  }
  EXPECT_NEAR(chain.automatic_gain_db(), tc.settled_gain_db, 0.25f);
}

INSTANTIATE_TEST_SUITE_P(Speakers, GainChainAutomaticGain,
                         ::testing::Values(AgcCase{-70.0f, -40.0f, 14.0f},   // quiet speaker
                                           AgcCase{-55.0f, -40.0f, 5.0f},    // noisy room
                                           AgcCase{-100.0f, -5.0f, -15.0f},  // loud speech
                                           AgcCase{-100.0f, -49.0f, 15.0f}));

TEST(GainChainAutomaticGain, MovesByTheEarlyStepForOneHundredVoicedFramesThenTheLateStep) {
  // An earlier call learned a quiet speaker (-46 dBFS): the chain starts at +15 dB. Loud speech
  // (-5 dBFS) then wants -15 dB at once, so every frame moves by the full step.
  audio::SharedF32 learned(std::pow(10.0f, -46.0f / 10.0f));
  GainChain chain(learned);
  EXPECT_NEAR(chain.automatic_gain_db(), 15.0f, 1e-4f);
  float previous = chain.automatic_gain_db();
  for (int n = 1; n <= 150; ++n) {
    (void)chain.process(tone(-5.0f), 1.0f, kGateOffDb);
    const float moved = chain.automatic_gain_db() - previous;
    previous = chain.automatic_gain_db();
    // Frames 1 and 2 are not yet speech; voiced frame v is frame v + 2.
    const float expected = n < 3 ? 0.0f : n < 3 + 99 ? -0.1f : -0.06f;
    ASSERT_NEAR(moved, expected, 1e-4f) << "frame " << n;
  }
}

TEST(GainChainAutomaticGain, ALaterChainStartsFromTheLearnedSpeechLevel) {
  audio::SharedF32 learned(0.0f);
  {
    GainChain first(learned);
    EXPECT_EQ(first.automatic_gain_db(), 0.0f);
    for (int n = 0; n < 150; ++n) (void)first.process(tone(-36.0f), 1.0f, kGateOffDb);
    EXPECT_EQ(learned.load(), 0.0f) << "nothing is learned before 200 voiced frames";
    for (int n = 0; n < 200; ++n) (void)first.process(tone(-36.0f), 1.0f, kGateOffDb);
  }
  const float level = learned.load();
  ASSERT_GT(level, 0.0f);
  GainChain second(learned);
  const float expected = std::clamp(-10.0f * std::log10(level + 1e-12f) - 26.0f, -15.0f, 15.0f);
  EXPECT_FLOAT_EQ(second.automatic_gain_db(), expected);
  EXPECT_GT(second.automatic_gain_db(), 5.0f);
}

TEST(GainChainUserGain, GainTwoDoublesTheSignalAndGainZeroFadesItWithThirtyMilliseconds) {
  // Two chains see the same -26 dBFS tone; their automatic gain, limiter and gate states stay
  // equal, so the outputs differ only by the smoothed user gain.
  GainChain reference = fresh_chain();
  GainChain doubled = fresh_chain();
  GainChain fading = fresh_chain();
  const Frame input = tone(-26.0f);
  for (int n = 0; n < 20; ++n) {
    const GainFrame ref = reference.process(input, 1.0f, kGateOffDb);
    const GainFrame twice = doubled.process(input, 2.0f, kGateOffDb);
    (void)fading.process(input, 1.0f, kGateOffDb);
    for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
      ASSERT_NEAR(twice.samples[i], 2.0 * ref.samples[i], 3.0) << n << ":" << i;
    }
  }
  double gain = 1.0;
  for (int n = 0; n < 6; ++n) {
    const GainFrame ref = reference.process(input, 1.0f, kGateOffDb);
    const GainFrame faded = fading.process(input, 0.0f, kGateOffDb);
    for (std::size_t i = 0; i < audio::kFrameSamples; ++i) {
      gain *= 1.0 - 0.0006942153;
      ASSERT_NEAR(faded.samples[i], ref.samples[i] * gain, 2.0) << n << ":" << i;
    }
  }
  // 30 ms into the fade the gain has dropped to about 1/e.
  EXPECT_NEAR(std::pow(1.0 - 0.0006942153, 1440.0), std::exp(-1.0), 0.01);
}

TEST(GainChainLevel, MeasuresAfterTheLimiterAndBeforeTheGate) {
  GainChain chain = fresh_chain();
  // Closed manual gate: the samples are muted but the level still reports the signal.
  GainFrame out;
  for (int n = 0; n < 40; ++n) out = chain.process(tone(-30.0f), 1.0f, -10.0f);
  EXPECT_FALSE(out.gate_open);
  EXPECT_EQ(peak(out.samples), 0);
  EXPECT_NEAR(out.level_db, -30.0f + chain.automatic_gain_db(), 0.1f);
  EXPECT_NEAR(chain.process(silence(), 1.0f, kGateOffDb).level_db, -200.0f, 1e-3f);
}

}  // namespace
}  // namespace morvo::native_mic

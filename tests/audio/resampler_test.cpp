#include "audio/resampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <ostream>
#include <random>
#include <vector>

#include "audio/reference_resampler.h"
#include "audio/spectrum.h"

namespace morvo::audio {
namespace {

using testing::ReferenceResampler;
using testing::tone_amplitude;

std::vector<float> sine(double frequency_hz, double rate_hz, std::size_t count, double amplitude) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency_hz *
                                                     static_cast<double>(i) / rate_hz));
  }
  return out;
}

// Full-scale test signal: two tones and white noise, peaks reaching +-1.
std::vector<float> full_scale_signal(double rate_hz, std::size_t count) {
  std::mt19937 rng(1234);
  std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / rate_hz;
    const double v = 0.45 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                     0.25 * std::sin(2 * std::numbers::pi * 9000.0 * t) + noise(rng);
    out[i] = static_cast<float>(std::clamp(v, -1.0, 1.0));
  }
  out[count / 2] = 1.0f;
  out[count / 2 + 1] = -1.0f;
  return out;
}

struct RateCase {
  std::uint32_t in_hz;
  std::uint32_t out_hz;
  double step;
  double cutoff;
  bool table;
};

void PrintTo(const RateCase& c, std::ostream* os) {
  *os << c.in_hz << " Hz -> " << c.out_hz << " Hz";
}

class ResamplerRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(ResamplerRates, DerivedFields) {
  const RateCase& tc = GetParam();
  const Resampler r(tc.in_hz, tc.out_hz);
  EXPECT_DOUBLE_EQ(r.step(), tc.step);
  EXPECT_DOUBLE_EQ(r.cutoff(), tc.cutoff);
  EXPECT_EQ(r.uses_phase_table(), tc.table);
  EXPECT_FALSE(r.passthrough());
}

// The production resampler against the plain on-the-fly kernel: same number of samples from
// every call, same values within 1e-6, whatever the block sizes.
TEST_P(ResamplerRates, MatchesTheOnTheFlyKernelCallForCall) {
  const RateCase& tc = GetParam();
  const auto input = full_scale_signal(tc.in_hz, tc.in_hz * 2);
  for (std::size_t block :
       {std::size_t{1}, std::size_t{137}, std::size_t{tc.in_hz / 100}, std::size_t{4096}}) {
    Resampler fast(tc.in_hz, tc.out_hz);
    ReferenceResampler reference(tc.in_hz, tc.out_hz);
    std::vector<float> got;
    std::vector<float> want;
    double worst = 0.0;
    for (std::size_t at = 0; at < input.size(); at += block) {
      const std::span<const float> piece(input.data() + at, std::min(block, input.size() - at));
      got.clear();
      want.clear();
      fast.process(piece, got);
      reference.process(piece, want);
      ASSERT_EQ(got.size(), want.size()) << "block " << block << " at input " << at;
      for (std::size_t i = 0; i < got.size(); ++i) {
        worst = std::max(worst, static_cast<double>(std::fabs(got[i] - want[i])));
      }
    }
    EXPECT_LE(worst, 1e-6) << "block " << block;
  }
}

// Total output for one second of input: the rate ratio times the input, less the 16 input
// samples of look-ahead, whether the input comes in one block or sample by sample. The read
// position is a float sum, so where it lands exactly on a sample boundary (every third output at
// 16 kHz) rounding may move one output sample across the end of the last call.
TEST_P(ResamplerRates, SampleCountsFollowTheRateWhateverTheBlocks) {
  const RateCase& tc = GetParam();
  const auto input = full_scale_signal(tc.in_hz, tc.in_hz);
  Resampler whole(tc.in_hz, tc.out_hz);
  std::vector<float> whole_out;
  whole.process(input, whole_out);

  Resampler single(tc.in_hz, tc.out_hz);
  std::vector<float> single_out;
  for (float s : input) single.process(std::span<const float>(&s, 1), single_out);

  const double expected = std::ceil((static_cast<double>(tc.in_hz) - 16.0) / tc.step);
  EXPECT_NEAR(static_cast<double>(whole_out.size()), expected, 1.0);
  ASSERT_NEAR(static_cast<double>(single_out.size()), static_cast<double>(whole_out.size()), 1.0);
  for (std::size_t i = 0; i < std::min(whole_out.size(), single_out.size()); ++i) {
    ASSERT_NEAR(single_out[i], whole_out[i], 1e-6) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rates, ResamplerRates,
    ::testing::Values(RateCase{44100, 48000, 0.91875, 0.94, true},
                      RateCase{48000, 44100, 48000.0 / 44100.0, 0.863625, true},
                      RateCase{96000, 48000, 2.0, 0.47, true},
                      RateCase{16000, 48000, 1.0 / 3.0, 0.94, true},
                      RateCase{48000, 96000, 0.5, 0.94, true},
                      // 1 101 output phases: past the table limit, evaluated per tap.
                      RateCase{44100, 44044, 44100.0 / 44044.0, 44044.0 / 44100.0 * 0.94, false}));

TEST(Resampler, EqualRatesCopyEveryBlockUnchanged) {
  Resampler r(48000, 48000);
  EXPECT_TRUE(r.passthrough());
  const auto input = full_scale_signal(48000, 1000);
  std::vector<float> out;
  r.process(std::span<const float>(input).first(3), out);
  EXPECT_EQ(out, std::vector<float>(input.begin(), input.begin() + 3));
  r.process(std::span<const float>(input).subspan(3), out);
  EXPECT_EQ(out, input);
}

TEST(Resampler, NothingComesOutUntilSixteenSamplesOfLookAheadAreBuffered) {
  Resampler r(44100, 48000);
  std::vector<float> out;
  const std::vector<float> ones(16, 1.0f);
  r.process(ones, out);
  EXPECT_TRUE(out.empty());
  r.process(std::span<const float>(ones).first(1), out);
  EXPECT_FALSE(out.empty()) << "the 17th sample completes the first output's look-ahead";
}

TEST(Resampler, ConstantInputSettlesJustBelowOneOnceTheLeadingZerosHaveLeft) {
  Resampler r(44100, 48000);
  std::vector<float> out;
  const std::vector<float> ones(4410, 1.0f);
  r.process(ones, out);
  // The zeros in front of the stream reach 16 input samples (about 18 output samples) ahead.
  ASSERT_GT(out.size(), 100u);
  for (std::size_t i = 40; i < out.size(); ++i) {
    // The 32 weights of a phase sum to 0.99995 .. 0.999991 at cutoff 0.94.
    EXPECT_GE(out[i], 0.99995f) << i;
    EXPECT_LE(out[i], 0.999992f) << i;
  }
}

TEST(Resampler, AZeroRateCopiesInsteadOfDividingByZero) {
  Resampler r(0, 48000);
  EXPECT_TRUE(r.passthrough());
  std::vector<float> out;
  const std::vector<float> in{0.5f, -0.5f};
  r.process(in, out);
  EXPECT_EQ(out, in);
}

// Frequency response measured on the output with an FFT. The kernel's 32 taps and 0.94 cutoff
// keep it flat to within 0.06 dB up to 17.64 kHz (0.8 of the 22.05 kHz band); what lies more
// than 1 kHz past the output's Nyquist frequency is folded back at least 40 dB down for
// 48k -> 44.1k, and 4 kHz past it for 96k -> 48k, where the transition band is wider.
struct ToneCase {
  std::uint32_t in_hz;
  std::uint32_t out_hz;
  double tone_hz;
  double measure_hz;  // where the tone lands in the output (itself, or its alias)
  double min_db;
  double max_db;
};

void PrintTo(const ToneCase& c, std::ostream* os) {
  *os << c.in_hz << " Hz -> " << c.out_hz << " Hz, tone " << c.tone_hz << " Hz";
}

class ResamplerResponse : public ::testing::TestWithParam<ToneCase> {};

TEST_P(ResamplerResponse, ToneGainIsWithinLimits) {
  const ToneCase& tc = GetParam();
  constexpr double kAmplitude = 0.5;
  constexpr std::size_t kWindow = 16384;
  const auto input =
      sine(tc.tone_hz, tc.in_hz,
           static_cast<std::size_t>(kWindow * 1.0 * tc.in_hz / tc.out_hz) + 2048, kAmplitude);
  Resampler r(tc.in_hz, tc.out_hz);
  std::vector<float> out;
  r.process(input, out);
  ASSERT_GE(out.size(), kWindow + 512);
  const std::span<const float> settled(out.data() + 512, kWindow);
  const double gain_db =
      20.0 * std::log10(tone_amplitude(settled, tc.out_hz, tc.measure_hz) / kAmplitude);
  EXPECT_GE(gain_db, tc.min_db) << tc.tone_hz << " Hz";
  EXPECT_LE(gain_db, tc.max_db) << tc.tone_hz << " Hz";
}

std::vector<ToneCase> response_cases() {
  std::vector<ToneCase> cases;
  for (auto [in, out] : {std::pair{44100u, 48000u}, {48000u, 44100u}, {96000u, 48000u}}) {
    for (double f : {100.0, 1000.0, 5000.0, 10000.0, 15000.0, 17000.0, 17640.0}) {
      cases.push_back({in, out, f, f, -0.06, 0.06});
    }
  }
  cases.push_back({48000, 44100, 23050.0, 44100 - 23050.0, -200.0, -40.0});
  cases.push_back({96000, 48000, 28000.0, 48000 - 28000.0, -200.0, -40.0});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Tones, ResamplerResponse, ::testing::ValuesIn(response_cases()));

}  // namespace
}  // namespace morvo::audio

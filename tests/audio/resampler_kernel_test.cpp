#include "audio/resampler_kernel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace morvo::audio {
namespace {

// Every compiled vector loop that this machine can run agrees with the exact double sum within
// 1e-6 on full-scale input, with the table walked at 44.1k -> 48k (160 phases) and the float
// position riding exactly on the exact one.
TEST(ResamplerTableRun, EveryVariantMatchesTheExactSum) {
  constexpr std::uint32_t kPhases = 160;
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> sample(-1.0f, 1.0f);
  std::vector<float> table((kPhases + 1) * 32);
  for (std::uint32_t row = 0; row <= kPhases; ++row) {
    const double fraction = static_cast<double>(row) / kPhases;
    for (int t = 0; t < 32; ++t) {
      const double d = (t - 15) - fraction;
      const double x = d * 3.141592653589793;
      const double y = x * 0.94;
      const double kernel = std::fabs(y) < 1e-9 ? 0.94 : std::sin(y) / y * 0.94;
      table[row * 32 + t] = static_cast<float>(kernel * (std::cos(x * 0.0625) + 1.0) * 0.5);
    }
  }
  std::vector<float> history(4096);
  for (float& s : history) s = sample(rng);
  history[1000] = 1.0f;
  history[1001] = -1.0f;

  int ran = 0;
  for (const ResamplerTableRunVariant& variant : resampler_table_run_variants()) {
    if (!variant.supported) continue;
    ++ran;
    ResamplerWalk walk;
    walk.step = 147.0 / 160.0;
    walk.whole_step = 0;
    walk.phase_step = 147;
    walk.phases = kPhases;
    std::vector<float> out(8192);
    const std::size_t n = variant.run(walk, static_cast<double>(history.size()), history.data(),
                                      table.data(), out.data(), out.size());
    ASSERT_GT(n, 4000u) << variant.name;

    // Replay the walk and compare each output with the exact sum of the same row and samples.
    ResamplerWalk replay;
    replay.step = walk.step;
    replay.phase_step = 147;
    replay.phases = kPhases;
    double worst = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const auto base = static_cast<std::size_t>(replay.position);
      const std::size_t row = base == replay.exact_base ? replay.phase : kPhases;
      double exact = 0.0;
      for (int t = 0; t < 32; ++t) {
        exact += static_cast<double>(table[row * 32 + t]) *
                 history[base - 15 + static_cast<std::size_t>(t)];
      }
      worst = std::max(worst, std::fabs(static_cast<double>(out[i]) - exact));
      replay.advance();
    }
    EXPECT_LE(worst, 1e-6) << variant.name;
  }
  EXPECT_GE(ran, 1);
}

TEST(ResamplerTableRun, StopsWhenTheFloatAndExactPositionsDisagree) {
  std::vector<float> table(2 * 32, 0.5f);
  std::vector<float> history(64, 1.0f);
  std::vector<float> out(8);
  for (const ResamplerTableRunVariant& variant : resampler_table_run_variants()) {
    if (!variant.supported) continue;
    ResamplerWalk walk;  // float position 16.0, exact position put a whole sample ahead
    walk.step = 2.0;
    walk.whole_step = 2;
    walk.phases = 1;
    walk.exact_base = 18;
    EXPECT_EQ(variant.run(walk, 64.0, history.data(), table.data(), out.data(), out.size()), 0u)
        << variant.name;
    walk.exact_base = 16;
    EXPECT_EQ(variant.run(walk, 64.0, history.data(), table.data(), out.data(), out.size()), 8u)
        << variant.name << ": bounded by max_out";
    EXPECT_FLOAT_EQ(out[7], 16.0f) << variant.name;
  }
}

}  // namespace
}  // namespace morvo::audio

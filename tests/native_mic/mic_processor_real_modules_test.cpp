// The frame processor with the real modules (libwebrtc's processing module, RNNoise, and the
// DeepFilterNet loading path that fails in this build): a DC offset is filtered out in the
// standard mode, RNNoise lowers stationary noise, and "enhanced" prints its load failure and
// runs RNNoise.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "native_mic/mic_processing_parts.h"
#include "native_mic/mic_processor.h"

namespace morvo::native_mic {
namespace {

double mean_of(const ProcessedFrame& frame) {
  double sum = 0;
  for (auto s : frame) sum += s;
  return sum / static_cast<double>(frame.size());
}

double rms_of(const ProcessedFrame& frame) {
  double sum = 0;
  for (auto s : frame) sum += static_cast<double>(s) * s;
  return std::sqrt(sum / static_cast<double>(frame.size()));
}

TEST(MicProcessorRealModules, StandardModeRemovesADcOffset) {
  MicProcessorParts parts = real_mic_processor_parts();
  EchoPath path = EchoPath::create(SuppressionMode::kStandard, false, parts.modules);
  MicProcessor processor(std::move(path), std::move(parts));
  std::vector<float> frame(480, 0.1f);  // 3277 in 16-bit scale
  ProcessedFrame out{};
  for (int i = 0; i < 200; ++i) out = processor.process(frame);
  EXPECT_LT(std::abs(mean_of(out)), 100.0);
  EXPECT_EQ(processor.failures().module_calls.load(), 0u);
}

TEST(MicProcessorRealModules, RnnoiseAndItsEnhancedFallbackLowerStationaryNoise) {
  for (SuppressionMode mode : {SuppressionMode::kRnnoise, SuppressionMode::kEnhanced}) {
    SCOPED_TRACE(static_cast<int>(mode));
    std::vector<std::string> lines;
    MicProcessorParts parts = real_mic_processor_parts();
    parts.diagnostics = [&lines](const std::string& line) { lines.push_back(line); };
    EchoPath path = EchoPath::create(mode, false, parts.modules);
    MicProcessor processor(std::move(path), std::move(parts));
    if (mode == SuppressionMode::kEnhanced) {
      ASSERT_EQ(lines.size(), 1u);
      EXPECT_EQ(lines[0].rfind("noise suppression model failed to load: ", 0), 0u);
    }
    std::mt19937 rng(3);
    std::normal_distribution<float> noise(0.0f, 0.03f);
    std::vector<float> frame(480);
    double in_rms = 0;
    double out_rms = 0;
    for (int i = 0; i < 300; ++i) {
      for (float& x : frame) x = noise(rng);
      const ProcessedFrame out = processor.process(frame);
      if (i >= 200) {
        double sum = 0;
        for (float x : frame) sum += static_cast<double>(x * 32768.0f) * (x * 32768.0f);
        in_rms += std::sqrt(sum / 480.0);
        out_rms += rms_of(out);
      }
    }
    const double reduction_db = 20.0 * std::log10(in_rms / std::max(out_rms, 1e-9));
    std::printf("stationary noise lowered by %.1f dB\n", reduction_db);
    EXPECT_GT(reduction_db, 3.0);
  }
}

}  // namespace
}  // namespace morvo::native_mic

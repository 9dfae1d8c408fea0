// The microphone frame processor with a fake processing module (standing in for libwebrtc's),
// fake suppressors (standing in for RNNoise and DeepFilterNet 3) and the echo path's real reverse
// ring: conversion, which module runs in which mode, the RNNoise first-frame silence, the
// DeepFilterNet fallback and downgrade, the echo-bypass detector with its crossfade, and failed
// module calls that are counted and reported instead of read as success.

#include "native_mic/mic_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "native_mic/mic_processing_parts.h"
#include "platform/apm/fake/fake_audio_processor.h"
#include "platform/denoise/deep_filter.h"
#include "platform/denoise/fake/fake_noise_suppressor.h"

namespace morvo::native_mic {
namespace {

using platform::apm::FakeAudioProcessorFactory;
using platform::denoise::FakeSuppressorFactory;

struct Rig {
  FakeAudioProcessorFactory modules;
  FakeSuppressorFactory rnnoise;
  FakeSuppressorFactory deep_filter;
  bool deep_filter_loads = false;
  std::vector<std::string> lines;

  MicProcessorParts parts() {
    return MicProcessorParts{
        .modules = modules.factory(),
        .rnnoise = rnnoise.factory(),
        .deep_filter = [this]() -> platform::denoise::SuppressorResult {
          if (deep_filter_loads) return deep_filter.factory()();
          return platform::denoise::SuppressorResult::failure(
              {platform::denoise::ErrorKind::kModel,
               std::string(platform::denoise::kModelArchiveNotInBuild)});
        },
        .diagnostics = [this](const std::string& line) { lines.push_back(line); },
    };
  }
  EchoPath path(SuppressionMode mode, bool echo) {
    return EchoPath::create(mode, echo, modules.factory());
  }
};

std::vector<float> constant_frame(float value, std::size_t n = audio::kFrameSamples) {
  return std::vector<float>(n, value);
}

void push_far(EchoPath& path, std::int16_t value) {
  std::lock_guard lock(path.reverse_producer->mutex);
  for (std::size_t i = 0; i < audio::kFrameSamples; ++i)
    ASSERT_TRUE(path.reverse_producer->value.push(value));
}

TEST(MicProcessor, EchoOffModeOffOnlyConvertsWithClampAndPadding) {
  Rig rig;
  MicProcessor processor(rig.path(SuppressionMode::kOff, false), rig.parts());
  std::vector<float> in(300, 0.0f);
  in[0] = 1.5f;
  in[1] = -1.5f;
  in[2] = 0.5f;
  in[3] = std::numeric_limits<float>::quiet_NaN();
  in[4] = -0.00002f;  // -0.65536 truncates toward zero
  const ProcessedFrame out = processor.process(in);
  EXPECT_EQ(out[0], 32767);
  EXPECT_EQ(out[1], -32768);
  EXPECT_EQ(out[2], 16384);
  EXPECT_EQ(out[3], 0);
  EXPECT_EQ(out[4], 0);
  for (std::size_t i = 300; i < audio::kFrameSamples; ++i) ASSERT_EQ(out[i], 0);
  EXPECT_EQ(rig.modules.created()[0]->capture_calls(), 0);
  EXPECT_FALSE(processor.has_second_module());
}

TEST(MicProcessor, WhichStagesRunPerModeAndEchoFlag) {
  struct Case {
    SuppressionMode mode;
    bool echo;
    int main_capture_calls;
    bool second_module;
    int rnnoise_frames;  // -1: no RNNoise instance is built at all
  };
  const Case cases[] = {
      {SuppressionMode::kOff, false, 0, false, -1},
      {SuppressionMode::kStandard, false, 2, false, -1},
      {SuppressionMode::kRnnoise, false, 0, false, 2},
      {SuppressionMode::kEnhanced, false, 0, false, 2},
      {SuppressionMode::kOff, true, 2, true, -1},
      {SuppressionMode::kStandard, true, 2, false, -1},
      {SuppressionMode::kRnnoise, true, 2, true, 2},
      {SuppressionMode::kEnhanced, true, 2, true, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << static_cast<int>(c.mode) << " echo " << c.echo);
    Rig rig;
    MicProcessor processor(rig.path(c.mode, c.echo), rig.parts());
    (void)processor.process(constant_frame(0.1f));
    (void)processor.process(constant_frame(0.1f));
    EXPECT_EQ(rig.modules.created()[0]->capture_calls(), c.main_capture_calls);
    EXPECT_EQ(processor.has_second_module(), c.second_module);
    if (c.rnnoise_frames < 0) {
      EXPECT_TRUE(rig.rnnoise.created().empty());
    } else {
      ASSERT_EQ(rig.rnnoise.created().size(), 1u);
      EXPECT_EQ(rig.rnnoise.created()[0]->frames(), c.rnnoise_frames);
    }
  }
}

TEST(MicProcessor, RnnoiseFirstFrameIsSilenceThenTheSuppressorsOutput) {
  Rig rig;
  MicProcessor processor(rig.path(SuppressionMode::kRnnoise, false), rig.parts());
  rig.rnnoise.created()[0]->set_gain(0.5f);
  EXPECT_EQ(processor.process(constant_frame(0.25f))[10], 0);
  EXPECT_EQ(processor.process(constant_frame(0.25f))[10], 4096);
}

TEST(MicProcessor, EnhancedModelThatFailsToLoadPrintsTheLineAndRunsRnnoise) {
  Rig rig;
  MicProcessor processor(rig.path(SuppressionMode::kEnhanced, false), rig.parts());
  ASSERT_EQ(rig.lines.size(), 1u);
  EXPECT_EQ(rig.lines[0],
            "noise suppression model failed to load: the model archive is not part of this build");
  EXPECT_FALSE(processor.has_deep_filter());
  rig.rnnoise.created()[0]->set_gain(0.5f);
  EXPECT_EQ(processor.process(constant_frame(0.25f))[0], 0);
  EXPECT_EQ(processor.process(constant_frame(0.25f))[0], 4096);
  EXPECT_FALSE(processor.drop_deep_filter());
}

TEST(MicProcessor, DroppingDeepFilterSwitchesToRnnoiseWithASilentFirstFrameOnce) {
  Rig rig;
  rig.deep_filter_loads = true;
  MicProcessor processor(rig.path(SuppressionMode::kEnhanced, false), rig.parts());
  ASSERT_TRUE(processor.has_deep_filter());
  rig.deep_filter.created()[0]->set_gain(0.25f);
  rig.rnnoise.created()[0]->set_gain(0.5f);
  EXPECT_EQ(processor.process(constant_frame(0.25f))[0],
            2048);  // DeepFilterNet, no silent first frame
  rig.deep_filter.created()[0]->set_failure("inference failed");
  EXPECT_EQ(processor.process(constant_frame(0.25f))[0],
            8192);  // a failed frame stays unsuppressed
  EXPECT_EQ(processor.failures().suppressor_frames.load(), 1u);
  EXPECT_TRUE(processor.drop_deep_filter());
  EXPECT_FALSE(processor.drop_deep_filter());
  EXPECT_EQ(processor.process(constant_frame(0.25f))[0], 0);
  EXPECT_EQ(processor.process(constant_frame(0.25f))[0], 4096);
}

TEST(MicProcessor, FailedModuleCallsAreCountedAndReportedOnce) {
  Rig rig;
  MicProcessor processor(rig.path(SuppressionMode::kStandard, true), rig.parts());
  rig.modules.created()[0]->set_capture_failure(-11);
  rig.modules.created()[0]->set_render_failure(-11);
  for (int i = 0; i < 3; ++i) (void)processor.process(constant_frame(0.1f));
  EXPECT_EQ(processor.failures().module_calls.load(), 3u);
  ASSERT_EQ(rig.lines.size(), 1u);
  EXPECT_EQ(rig.lines[0].rfind(kProcessingFailedPrefix, 0), 0u);
}

TEST(MicProcessor, AModuleThatCouldNotBeMadeCountsAsFailingNotAsSilence) {
  Rig rig;
  rig.modules.set_creation_failure(-1);
  MicProcessor processor(rig.path(SuppressionMode::kStandard, false), rig.parts());
  const ProcessedFrame out = processor.process(constant_frame(0.25f));
  EXPECT_EQ(out[0], 8192);  // the frame goes on unprocessed
  EXPECT_EQ(processor.failures().module_calls.load(), 1u);
}

// Far end at -20 dB, microphone at -70 dB: votes from frame 70 on, every tenth frame; the third
// true vote (frame 90) switches the bypass on and frame 91 is entirely the second module's.
TEST(MicProcessor, EchoBypassEntersOnTheThirdVoteAndCrossfadesWithinOneFrame) {
  Rig rig;
  EchoPath path = rig.path(SuppressionMode::kOff, true);
  MicProcessor processor(path, rig.parts());
  rig.modules.created()[0]->set_capture_gain(2.0f);   // main module
  rig.modules.created()[1]->set_capture_gain(4.0f);   // second module (no echo cancellation)
  const float mic = std::pow(10.0f, -70.0f / 20.0f);  // about 10 in 16-bit scale
  const auto far = static_cast<std::int16_t>(32768.0f * std::pow(10.0f, -20.0f / 20.0f));
  std::vector<ProcessedFrame> outputs;
  for (int frame = 1; frame <= 91; ++frame) {
    push_far(path, far);
    outputs.push_back(processor.process(constant_frame(mic)));
  }
  const std::int16_t in = static_cast<std::int16_t>(mic * 32768.0f);
  EXPECT_EQ(outputs[88][0], 2 * in);  // frame 89: main module only
  EXPECT_EQ(outputs[90][0], 4 * in);  // frame 91: second module only
  EXPECT_EQ(outputs[90][479], 4 * in);
  EXPECT_FLOAT_EQ(processor.crossfade(), 1.0f);
  std::lock_guard lock(path.stats->mutex);
  EXPECT_TRUE(path.stats->value.echo_bypass);
  EXPECT_EQ(path.stats->value.votes.size(), 3u);
}

TEST(MicProcessor, EchoBypassStaysOffWithASilentFarEnd) {
  Rig rig;
  EchoPath path = rig.path(SuppressionMode::kRnnoise, true);
  MicProcessor processor(path, rig.parts());
  for (int frame = 0; frame < 400; ++frame) {
    push_far(path, 0);
    (void)processor.process(constant_frame(0.0001f));
  }
  std::lock_guard lock(path.stats->mutex);
  EXPECT_FALSE(path.stats->value.echo_bypass);
  EXPECT_EQ(path.stats->value.votes.size(), 0u);
}

// Once the near levels follow the far levels again (correlation >= 0.5), the bypass leaves at a
// hundredth frame, the votes are emptied and the crossfade returns to the main module.
TEST(MicProcessor, EchoBypassLeavesWhenNearFollowsFar) {
  Rig rig;
  EchoPath path = rig.path(SuppressionMode::kOff, true);
  MicProcessor processor(path, rig.parts());
  const auto far_loud = static_cast<std::int16_t>(3277);  // -20 dB
  int frame = 0;
  for (; frame < 100; ++frame) {
    push_far(path, far_loud);
    (void)processor.process(constant_frame(0.0003f));
  }
  {
    std::lock_guard lock(path.stats->mutex);
    ASSERT_TRUE(path.stats->value.echo_bypass);
  }
  // Loudness that moves in steps of 10 frames, the same on both ends.
  bool left = false;
  for (; frame < 800 && !left; ++frame) {
    const float db = -35.0f + 15.0f * static_cast<float>((frame / 10) % 3);
    const float amplitude = std::pow(10.0f, db / 20.0f);
    push_far(path, static_cast<std::int16_t>(amplitude * 32768.0f));
    (void)processor.process(constant_frame(amplitude));
    std::lock_guard lock(path.stats->mutex);
    left = !path.stats->value.echo_bypass;
    if (left) {
      EXPECT_EQ((frame + 1) % 100, 0);
      EXPECT_EQ(path.stats->value.votes.size(), 0u);
    }
  }
  ASSERT_TRUE(left);
  (void)processor.process(constant_frame(0.1f));
  EXPECT_FLOAT_EQ(processor.crossfade(), 0.0f);
}

TEST(EchoCorrelation, ConstantNearLevelsScoreZeroAndMatchingLevelsScoreHigh) {
  std::vector<float> far(325);
  std::vector<float> near(300);
  for (std::size_t i = 0; i < far.size(); ++i)
    far[i] = -40.0f + 20.0f * static_cast<float>((i / 7) % 2);
  std::fill(near.begin(), near.end(), -30.0f);
  EXPECT_EQ(echo_correlation(far, near), 0.0f);
  // near[k] pairs with far[25 - lag + k]: an echo 5 blocks late.
  for (std::size_t k = 0; k < near.size(); ++k) near[k] = far[25 - 5 + k] - 6.0f;
  EXPECT_GT(echo_correlation(far, near), 0.99f);
}

TEST(MicProcessor, SuppressionEventIsTheLighterNote) {
  EXPECT_EQ(suppression_event(), nlohmann::json({{"type", "suppression"}, {"lighter", true}}));
}

}  // namespace
}  // namespace morvo::native_mic

// Echo cancellation of the real module on a synthetic call: the far end is played and comes
// back into the microphone delayed and attenuated through a short room response; the near
// talker speaks alone and then over the far end (double talk).

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <vector>

#include "platform/apm/linux/webrtc_audio_processor.h"
#include "support/test_signals.h"

namespace morvo::platform::apm {
namespace {

using test_signals::kFrame;
using test_signals::kRateHz;
using test_signals::power_db;

constexpr std::size_t kSeconds = 10;
constexpr std::size_t kSamples = kSeconds * kRateHz;
constexpr std::size_t kNearStart = 4 * kRateHz;        // far end alone before this
constexpr std::size_t kDoubleTalkStart = 6 * kRateHz;  // near alone in between, both after

struct Tap {
  std::size_t delay_samples;
  float gain;
};

struct Scene {
  std::vector<std::int16_t> far;   // what is played
  std::vector<std::int16_t> near;  // the near talker alone, as the microphone hears them
  std::vector<std::int16_t> mic;   // near talker + echo + a faint noise floor
};

Scene make_scene(std::size_t echo_delay_samples) {
  const std::vector<Tap> room = {{0, 0.6f}, {31, 0.25f}, {97, -0.14f}, {230, 0.08f}, {410, 0.04f}};
  auto far = test_signals::speech_like(kSamples, {115.0f, 1.0f, 11}, 0.12f);
  for (std::size_t i = kNearStart; i < kDoubleTalkStart; ++i) far[i] = 0.0f;
  std::vector<float> near(kSamples, 0.0f);
  const auto talker = test_signals::speech_like(kSamples - kNearStart, {210.0f, 1.2f, 23}, 0.1f);
  std::copy(talker.begin(), talker.end(), near.begin() + kNearStart);
  const auto floor = test_signals::white_noise(kSamples, 0.0003f, 5);  // about -70 dBFS

  std::vector<float> mic(kSamples);
  for (std::size_t i = 0; i < kSamples; ++i) {
    float echo = 0.0f;
    for (const Tap& tap : room) {
      const std::size_t lag = echo_delay_samples + tap.delay_samples;
      if (i >= lag) echo += tap.gain * far[i - lag];
    }
    mic[i] = near[i] + echo + floor[i];
  }
  return {test_signals::to_int16(far), test_signals::to_int16(near), test_signals::to_int16(mic)};
}

struct EchoCase {
  const char* name;
  int echo_delay_ms;
  bool noise_suppression;
};

void PrintTo(const EchoCase& c, std::ostream* os) { *os << c.name; }

class EchoCancellationTest : public testing::TestWithParam<EchoCase> {};

TEST_P(EchoCancellationTest, RemovesTheEchoAndKeepsTheNearTalker) {
  const EchoCase& c = GetParam();
  const Scene scene = make_scene(static_cast<std::size_t>(c.echo_delay_ms) * kRateHz / 1000);
  Config config;
  config.echo_cancellation = true;
  config.high_pass_filter = true;
  config.noise_suppression = c.noise_suppression;
  CreateResult created = create_webrtc_audio_processor(config);
  ASSERT_TRUE(created.ok()) << describe(created.error());
  auto processor = created.take();

  std::vector<std::int16_t> out = scene.mic;
  std::optional<double> reported_erle_db;
  for (std::size_t at = 0; at + kFrame <= kSamples; at += kFrame) {
    const Status rendered = processor->process_render(ConstFrame(scene.far.data() + at, kFrame));
    ASSERT_TRUE(rendered.ok()) << describe(rendered.error());
    const Status captured = processor->process_capture(Frame(out.data() + at, kFrame));
    ASSERT_TRUE(captured.ok()) << describe(captured.error());
    if (at + kFrame == 3 * kRateHz) {
      reported_erle_db = processor->statistics().echo_return_loss_enhancement_db;
    }
  }

  // Far end alone: everything in the microphone is echo (plus the floor).
  const double erle_db = power_db<std::int16_t>(scene.mic, 2 * kRateHz, 3 * kRateHz) -
                         power_db<std::int16_t>(out, 2 * kRateHz, 3 * kRateHz);
  const double later_erle_db = power_db<std::int16_t>(scene.mic, 3 * kRateHz, kNearStart) -
                               power_db<std::int16_t>(out, 3 * kRateHz, kNearStart);
  // The near talker alone, then over the far end.
  const double near_alone_db =
      power_db<std::int16_t>(out, kNearStart + kRateHz / 2, kDoubleTalkStart) -
      power_db<std::int16_t>(scene.near, kNearStart + kRateHz / 2, kDoubleTalkStart);
  const double double_talk_db = power_db<std::int16_t>(out, kDoubleTalkStart, kSamples) -
                                power_db<std::int16_t>(scene.near, kDoubleTalkStart, kSamples);
  const double echo_to_near_db = power_db<std::int16_t>(scene.mic, kDoubleTalkStart, kSamples) -
                                 power_db<std::int16_t>(scene.near, kDoubleTalkStart, kSamples);
  std::printf(
      "[ figures ] %s: echo return loss enhancement %.1f dB in 2-3 s (%.1f dB in 3-4 s; module "
      "reports %.1f dB at 3 s); near talker %+.1f dB alone, %+.1f dB in double talk (microphone "
      "%+.1f dB over the talker there)\n",
      c.name, erle_db, later_erle_db, reported_erle_db.value_or(-999.0), near_alone_db,
      double_talk_db, echo_to_near_db);

  EXPECT_GE(erle_db, 30.0);
  EXPECT_GE(later_erle_db, 30.0);
  EXPECT_NEAR(near_alone_db, 0.0, 3.0);
  EXPECT_NEAR(double_talk_db, 0.0, 3.0);
}

INSTANTIATE_TEST_SUITE_P(Scenes, EchoCancellationTest,
                         testing::Values(EchoCase{"delay_60ms", 60, false},
                                         EchoCase{"delay_150ms", 150, false},
                                         EchoCase{"delay_60ms_with_noise_suppression", 60, true}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// Nothing of the far end comes back (headphones, or speakers far from the microphone): the near
// talker, speaking from the first frame while the far end talks too, is let through from the
// start rather than held down until the canceller has given up looking for an echo.
TEST(EchoCancellationWithoutEcho, TheNearTalkerIsThroughWithinTheFirstSecond) {
  const auto far =
      test_signals::to_int16(test_signals::speech_like(4 * kRateHz, {115.0f, 1.0f, 11}, 0.12f));
  const auto talker = test_signals::speech_like(4 * kRateHz, {210.0f, 1.2f, 23}, 0.1f);
  const auto floor = test_signals::white_noise(4 * kRateHz, 0.0003f, 5);
  std::vector<float> mic_float(talker.size());
  for (std::size_t i = 0; i < talker.size(); ++i) mic_float[i] = talker[i] + floor[i];
  const auto near = test_signals::to_int16(talker);
  const auto mic = test_signals::to_int16(mic_float);
  CreateResult created = create_webrtc_audio_processor(
      Config{.echo_cancellation = true, .gain_control = false, .high_pass_filter = true});
  ASSERT_TRUE(created.ok()) << describe(created.error());
  auto processor = created.take();
  std::vector<std::int16_t> out = mic;
  for (std::size_t at = 0; at + kFrame <= out.size(); at += kFrame) {
    ASSERT_TRUE(processor->process_render(ConstFrame(far.data() + at, kFrame)).ok());
    ASSERT_TRUE(processor->process_capture(Frame(out.data() + at, kFrame)).ok());
  }
  const double first_second_db =
      power_db<std::int16_t>(out, 0, kRateHz) - power_db<std::int16_t>(near, 0, kRateHz);
  const double later_db = power_db<std::int16_t>(out, 2 * kRateHz, 4 * kRateHz) -
                          power_db<std::int16_t>(near, 2 * kRateHz, 4 * kRateHz);
  std::printf("[ figures ] no echo: near talker %+.1f dB in the first second, %+.1f dB in 2-4 s\n",
              first_second_db, later_db);
  EXPECT_NEAR(first_second_db, 0.0, 3.0);
  EXPECT_NEAR(later_db, 0.0, 3.0);
}

}  // namespace
}  // namespace morvo::platform::apm

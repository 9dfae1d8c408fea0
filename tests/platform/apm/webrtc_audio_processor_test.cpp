// The real audio processing module (libwebrtc) behind our interface, on synthetic signals.

#include "platform/apm/linux/webrtc_audio_processor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <vector>

#include "support/test_signals.h"

namespace morvo::platform::apm {
namespace {

using test_signals::kFrame;
using test_signals::kRateHz;
using test_signals::power_db;

// Feeds synthetic signals to the module, with the processing under test switched on in its Config,
// and compares levels before and after. make creates a processor, and run sends the whole signal
// through it frame by frame, so what the module has learnt carries over from frame to frame. The
// signal tests therefore measure only a late stretch, after filters and estimates have settled,
// and check bounds instead of exact samples. The last two tests check rules of the interface, not
// sound.
std::unique_ptr<AudioProcessor> make(const Config& config) {
  CreateResult created = create_webrtc_audio_processor(config);
  EXPECT_TRUE(created.ok());
  return created.take();
}

// Runs `input` through process_capture frame by frame (render frames first when given) and
// returns the output; every call must succeed.
std::vector<std::int16_t> run(AudioProcessor& processor, std::vector<std::int16_t> input,
                              const std::vector<std::int16_t>* render = nullptr) {
  // Works in place on its own copy, so the caller's signal stays available for comparison. A tail
  // shorter than one frame is returned unprocessed.
  for (std::size_t at = 0; at + kFrame <= input.size(); at += kFrame) {
    if (render != nullptr) {
      const Status rendered = processor.process_render(ConstFrame(render->data() + at, kFrame));
      EXPECT_TRUE(rendered.ok()) << describe(rendered.error());
    }
    const Status captured = processor.process_capture(Frame(input.data() + at, kFrame));
    EXPECT_TRUE(captured.ok()) << describe(captured.error());
  }
  return input;
}

struct DcCase {
  const char* name;
  float dc;
  float tone_amplitude;  // 1 kHz, 0 for none
};

// GoogleTest finds this overload by argument type and prints the case name in place of the
// struct's raw bytes.
void PrintTo(const DcCase& c, std::ostream* os) { *os << c.name; }

class HighPassFilterTest : public testing::TestWithParam<DcCase> {};

TEST_P(HighPassFilterTest, RemovesDcAndKeepsTheTone) {
  const DcCase& c = GetParam();
  // Two seconds: the first lets the filter settle, the second is measured.
  const std::size_t samples = 2 * kRateHz;
  std::vector<float> input(samples);
  std::vector<float> tone(samples);
  for (std::size_t i = 0; i < samples; ++i) {
    tone[i] = c.tone_amplitude * std::sin(2.0f * std::numbers::pi_v<float> * 1000.0f *
                                          static_cast<float>(i) / kRateHz);
    input[i] = c.dc + tone[i];
  }
  Config config;
  config.high_pass_filter = true;
  auto processor = make(config);
  const auto output = run(*processor, test_signals::to_int16(input));

  double mean = 0.0;
  for (std::size_t i = kRateHz; i < samples; ++i) mean += output[i];
  // Dividing by the sample count and by 32768 puts the mean on the same scale as `dc`. The 1 kHz
  // tone completes whole periods in that second, so it adds practically nothing.
  mean /= static_cast<double>(samples - kRateHz) * 32768.0;
  std::printf("[ figures ] %s: dc %.3f -> mean %.5f over the second second\n", c.name, c.dc, mean);
  // One hundredth in amplitude is -40 dB: for a DC of 0.25 the mean left over must stay below
  // 0.0025.
  EXPECT_LT(std::abs(mean), 0.01 * std::abs(c.dc)) << "more than -40 dB of the DC left after 1 s";
  if (c.tone_amplitude > 0.0f) {
    // The reference is the tone without the DC, because the DC would count as power in the input
    // and make the tone seem weakened.
    const auto tone16 = test_signals::to_int16(tone);
    const double kept = power_db<std::int16_t>(output, kRateHz, samples) -
                        power_db<std::int16_t>(tone16, kRateHz, samples);
    std::printf("[ figures ] %s: 1 kHz tone level change %.2f dB\n", c.name, kept);
    EXPECT_NEAR(kept, 0.0, 1.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Signals, HighPassFilterTest,
                         testing::Values(DcCase{"positive_dc", 0.25f, 0.0f},
                                         DcCase{"negative_dc_with_tone", -0.3f, 0.1f}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

struct NoiseCase {
  const char* name;
  NoiseSuppressionLevel level;
  double min_reduction_db;
};

void PrintTo(const NoiseCase& c, std::ostream* os) { *os << c.name; }

class NoiseSuppressionTest : public testing::TestWithParam<NoiseCase> {};

TEST_P(NoiseSuppressionTest, LowersStationaryNoiseAndKeepsSpeech) {
  const NoiseCase& c = GetParam();
  const std::size_t samples = 6 * kRateHz;
  const auto noise = test_signals::white_noise(samples, 0.02f, 7);  // about -34 dBFS
  // Speech only in the last 2 s, so the first 4 s show the noise alone.
  auto speech = test_signals::speech_like(2 * kRateHz, {130.0f, 1.0f, 3}, 0.15f);
  std::vector<float> input = noise;
  std::vector<float> speech_full(samples, 0.0f);
  // Shifted by 4 s, so the 2 s of speech fill the end of the 6 s signal exactly.
  for (std::size_t i = 0; i < speech.size(); ++i) speech_full[4 * kRateHz + i] = speech[i];
  for (std::size_t i = 0; i < samples; ++i) input[i] += speech_full[i];

  Config config;
  config.high_pass_filter = true;
  config.noise_suppression = true;
  config.noise_suppression_level = c.level;
  auto processor = make(config);
  const auto in16 = test_signals::to_int16(input);
  const auto out = run(*processor, in16);

  // Measured from second 2 to second 4: the suppressor has had two seconds to estimate the noise,
  // and the speech has not begun. Input minus output makes a reduction positive.
  const double noise_reduction = power_db<std::int16_t>(in16, 2 * kRateHz, 4 * kRateHz) -
                                 power_db<std::int16_t>(out, 2 * kRateHz, 4 * kRateHz);
  // Output minus input this time, so a loss is negative and the check below allows less than 3 dB
  // of it. Both sides contain the noise as well as the speech.
  const double speech_change = power_db<std::int16_t>(out, 4 * kRateHz, samples) -
                               power_db<std::int16_t>(in16, 4 * kRateHz, samples);
  std::printf("[ figures ] %s: stationary noise lowered by %.1f dB, speech level change %.1f dB\n",
              c.name, noise_reduction, speech_change);
  EXPECT_GE(noise_reduction, c.min_reduction_db);
  EXPECT_GT(speech_change, -3.0) << "speech was suppressed with the noise";
}

INSTANTIATE_TEST_SUITE_P(
    Levels, NoiseSuppressionTest,
    testing::Values(NoiseCase{"moderate", NoiseSuppressionLevel::kModerate, 8.0},
                    NoiseCase{"very_high", NoiseSuppressionLevel::kVeryHigh, 12.0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(WebrtcAudioProcessorTest, GainControlRaisesQuietSpeechOnlyWhenOn) {
  const auto quiet = test_signals::to_int16(
      test_signals::speech_like(6 * kRateHz, {130.0f, 1.0f, 3}, 0.005f));  // about -46 dBFS
  struct Case {
    bool gain_control;
    double min_change_db;
    double max_change_db;
  };
  // With gain control off the level may move by 1 dB at most either way; with it on, a rise of 3
  // to 30 dB is accepted, so an excessive boost fails too.
  for (const Case& c : {Case{false, -1.0, 1.0}, Case{true, 3.0, 30.0}}) {
    Config config;
    // On in both cases, so gain control is the only setting that differs.
    config.high_pass_filter = true;
    config.gain_control = c.gain_control;
    auto processor = make(config);
    const auto out = run(*processor, quiet);
    // The first three seconds are left out to give the gain time to adapt.
    const double change = power_db<std::int16_t>(out, 3 * kRateHz, 6 * kRateHz) -
                          power_db<std::int16_t>(quiet, 3 * kRateHz, 6 * kRateHz);
    std::printf("[ figures ] gain control %s: quiet speech %+.1f dB\n",
                c.gain_control ? "on" : "off", change);
    EXPECT_GE(change, c.min_change_db) << c.gain_control;
    EXPECT_LE(change, c.max_change_db) << c.gain_control;
  }
}

TEST(WebrtcAudioProcessorTest, RenderFrameIsLeftUnchanged) {
  Config config;
  config.echo_cancellation = true;
  config.high_pass_filter = true;
  config.noise_suppression = true;
  auto processor = make(config);
  const auto far = test_signals::to_int16(test_signals::white_noise(kFrame, 0.1f, 5));
  const auto copy = far;
  ASSERT_TRUE(processor->process_render(ConstFrame(far.data(), kFrame)).ok());
  // The type already promises a read-only frame; the comparison would also catch a module that
  // wrote through it all the same.
  EXPECT_EQ(far, copy);
}

TEST(WebrtcAudioProcessorTest, OutOfRangeStreamDelayIsAnError) {
  Config config;
  config.echo_cancellation = true;
  auto processor = make(config);
  EXPECT_TRUE(processor->set_stream_delay_ms(40).ok());
  // One step below and one step above the accepted range of 0 to 500 ms.
  for (int delay_ms : {-1, 501}) {
    const Status status = processor->set_stream_delay_ms(delay_ms);
    ASSERT_FALSE(status.ok()) << delay_ms;
    EXPECT_EQ(status.error().kind, ErrorKind::kStreamDelay);
    EXPECT_LT(status.error().code, 0);
    // The expected text is built from the code received, so the wording is fixed here while the
    // library's number is only required to be negative.
    EXPECT_EQ(describe(status.error()), "audio processing: setting the stream delay failed (code " +
                                            std::to_string(status.error().code) + ")");
  }
}

}  // namespace
}  // namespace morvo::platform::apm

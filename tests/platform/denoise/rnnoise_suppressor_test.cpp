// RNNoise translated from its WebAssembly build, on synthetic speech in stationary noise.

#include "platform/denoise/linux/rnnoise_suppressor.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/test_signals.h"

namespace morvo::platform::denoise {
namespace {

using test_signals::kRateHz;
using test_signals::power_db;

// Gives a fresh instance. RNNoise carries state from frame to frame, so runs that are to be
// compared must each start with a new one. EXPECT is used because ASSERT cannot return from a
// function that has a result.
std::unique_ptr<NoiseSuppressor> make() {
  SuppressorResult created = create_rnnoise_suppressor();
  EXPECT_TRUE(created.ok()) << created.error().text;
  return created.take();
}

// Runs `input` (16-bit scale) through `suppressor` frame by frame.
std::vector<float> run(NoiseSuppressor& suppressor, const std::vector<float>& input) {
  std::vector<float> out(input.size(), 0.0f);
  // Only whole frames are processed; a shorter rest at the end is skipped and stays zero in the
  // output.
  for (std::size_t at = 0; at + kFrameSamples <= input.size(); at += kFrameSamples) {
    const Status status = suppressor.process(NoisyFrame(input.data() + at, kFrameSamples),
                                             EnhancedFrame(out.data() + at, kFrameSamples));
    EXPECT_TRUE(status.ok()) << status.error().text;
  }
  return out;
}

// Speech in the second half only, over stationary noise throughout; 16-bit scale.
std::vector<float> noisy_speech(std::size_t samples, float noise_rms, unsigned seed) {
  // The noise covers the whole length, while the speech is made half as long and added from
  // samples / 2 on. The first half is therefore noise alone, which the noise measurement relies
  // on.
  auto input = test_signals::fan_noise(samples, noise_rms, seed);
  const auto speech = test_signals::speech_like(samples / 2, {140.0f, 1.0f, seed + 1}, 0.1f);
  for (std::size_t i = 0; i < speech.size(); ++i) input[samples / 2 + i] += speech[i];
  for (float& s : input) s *= 32768.0f;
  return input;
}

TEST(RnnoiseSuppressorTest, LowersStationaryNoiseAndKeepsSpeech) {
  struct Case {
    const char* name;
    float noise_rms;
  };
  // The levels follow from 20 * log10(rms): 0.01 gives -40 dB and 0.0316 gives about -30 dB.
  for (const Case& c : {Case{"noise_at_-40_dBFS", 0.01f}, Case{"noise_at_-30_dBFS", 0.0316f}}) {
    // Six seconds, so the speech starts at second 3; the measuring windows below depend on that.
    const std::size_t samples = 6 * kRateHz;
    const auto input = noisy_speech(samples, c.noise_rms, 3);
    auto suppressor = make();
    const auto output = run(*suppressor, input);
    // Measured from second 1 to second 3: the first second is left out to let the suppressor
    // settle, and the window ends where the speech begins.
    const double noise_reduction = power_db<float>(input, kRateHz, 3 * kRateHz, 32768.0) -
                                   power_db<float>(output, kRateHz, 3 * kRateHz, 32768.0);
    const double speech_change = power_db<float>(output, 3 * kRateHz, samples, 32768.0) -
                                 power_db<float>(input, 3 * kRateHz, samples, 32768.0);
    std::printf("[ figures ] %s: stationary noise lowered by %.1f dB, speech part %+.1f dB\n",
                c.name, noise_reduction, speech_change);
    // 15 dB is a power ratio of about 32. The speech part may lose less than 6 dB, about three
    // quarters of its power, so a suppressor that simply silences everything passes the first
    // check and fails the second.
    EXPECT_GE(noise_reduction, 15.0) << c.name;
    EXPECT_GT(speech_change, -6.0) << c.name << ": speech went with the noise";
  }
}

TEST(RnnoiseSuppressorTest, ProcessesInPlace) {
  const auto input = noisy_speech(kRateHz, 0.01f, 9);
  auto separate = make();
  auto in_place = make();
  const auto expected = run(*separate, input);
  std::vector<float> buffer = input;
  for (std::size_t at = 0; at + kFrameSamples <= buffer.size(); at += kFrameSamples) {
    // Input and output are the same memory here, so the result matches only if a frame's input is
    // no longer needed once its output is written over it.
    EnhancedFrame frame(buffer.data() + at, kFrameSamples);
    ASSERT_TRUE(in_place->process(frame, frame).ok());
  }
  EXPECT_EQ(buffer, expected);
}

// One instance per microphone thread: instances share nothing, so two threads at once give
// exactly what each gives alone.
TEST(RnnoiseSuppressorTest, InstancesOnTwoThreadsDoNotDisturbEachOther) {
  // Different seeds and noise levels make the two signals differ, so state leaking between the
  // instances would change a result.
  const auto first_input = noisy_speech(2 * kRateHz, 0.01f, 21);
  const auto second_input = noisy_speech(2 * kRateHz, 0.03f, 42);
  auto alone = make();
  const auto first_alone = run(*alone, first_input);
  alone = make();
  const auto second_alone = run(*alone, second_input);

  std::vector<float> first_together, second_together;
  {
    // Each thread makes its own instance and writes only its own vector. Both jthreads join at the
    // end of this block, so the comparisons after it read finished results.
    std::jthread first([&] {
      auto suppressor = make();
      first_together = run(*suppressor, first_input);
    });
    std::jthread second([&] {
      auto suppressor = make();
      second_together = run(*suppressor, second_input);
    });
  }
  EXPECT_EQ(first_together, first_alone);
  EXPECT_EQ(second_together, second_alone);
}

}  // namespace
}  // namespace morvo::platform::denoise

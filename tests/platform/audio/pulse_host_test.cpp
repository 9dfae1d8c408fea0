// The PulseAudio host with no sound server to talk to: every call fails plainly, nothing hangs
// and nothing reads as success.

#include <gtest/gtest.h>
#include <stdlib.h>

#include "platform/audio/audio_host.h"

namespace morvo::platform::audio {
namespace {

TEST(PulseHostTest, AnUnreachableServerFailsEveryCallPlainly) {
  ::setenv("PULSE_SERVER", "unix:/nonexistent/morvo/native", 1);
  auto host = create_audio_host("morvo-tests");

  auto inputs = host->input_devices();
  auto outputs = host->output_devices();
  ASSERT_FALSE(inputs.ok());
  ASSERT_FALSE(outputs.ok());
  EXPECT_EQ(inputs.error().text.rfind("audio server unreachable: ", 0), 0u) << inputs.error().text;
  EXPECT_EQ(host->default_input_device(), std::nullopt);
  EXPECT_EQ(host->default_output_device(), std::nullopt);

  const Device speakers{"spk", "Speakers", false, true};
  EXPECT_FALSE(host->default_output_config(speakers).ok());
  auto stream = host->build_output_stream(
      speakers, {48'000, 2, SampleFormat::F32}, [](OutputBlock&) {}, [](const StreamError&) {});
  ASSERT_FALSE(stream.ok());
  EXPECT_EQ(stream.error().text.rfind("audio server unreachable: ", 0), 0u) << stream.error().text;
  // A watch can be taken and dropped without a server.
  auto watch = host->watch_devices([] {});
  watch.reset();
}

}  // namespace
}  // namespace morvo::platform::audio

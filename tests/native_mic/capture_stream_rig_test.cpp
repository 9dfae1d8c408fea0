// Capture streams on the rig's sound server: the virtual microphone's tone arrives as mono
// blocks at the device rate, and a microphone removed while capturing takes the error path
// (diagnostic line, flag, closed block channel) instead of crashing or hanging.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "native_mic/capture_stream.h"
#include "native_mic/device_lookup.h"
#include "rig/private_pulse.h"
#include "rig/rig_env.h"
#include "rig/tone.h"

namespace morvo::native_mic {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::run_command;

class CaptureStreamRigTest : public ::testing::Test {
 protected:
  // If the server does not start, the fatal assertion ends SetUp before a host is created, and
  // gtest then skips the test body, so the tests can use host_ without a null check.
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    ASSERT_EQ(pulse_.start(), "");
    host_ = platform::audio::create_audio_host("morvo-tests");
  }

  // Declared before host_ on purpose: members are destroyed in reverse order, so the audio host
  // goes away while the server it was created against still exists.
  test::PrivatePulse pulse_;
  std::unique_ptr<platform::audio::AudioHost> host_;
};

TEST_F(CaptureStreamRigTest, TheVirtualMicrophonesToneArrivesAsMonoBlocks) {
  // The file holds two seconds of a 700 Hz sine at volume 0.3, mono at 48,000 Hz. The frequency
  // and amplitude checks at the end of the test depend on these numbers.
  const auto wav = (pulse_.dir() / "tone.wav").string();
  ASSERT_EQ(
      run_command("sox -n -r 48000 -c 1 -b 16 " + wav + " synth 2 sine 700 vol 0.3").exit_code, 0);
  auto mic = find_input_device(*host_, std::string("Virtual_Mic"));
  ASSERT_TRUE(mic);
  audio::StreamErrorFlag flag;
  auto stream = open_input_stream(*host_, *mic, flag);
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  BlockReceiver& receiver = stream.value().blocks;
  EXPECT_EQ(stream.value().display_name, "Virtual_Mic");
  EXPECT_EQ(stream.value().sample_rate_hz, 48'000u);

  // Playback starts only after the stream is open, so the start of the tone cannot be missed. The
  // capture may therefore begin with silence, which is why the onset is searched for below.
  ChildProcess player({"paplay", "--device=micfeed", wav});
  std::vector<float> samples;
  CaptureBlock block;
  const auto end = std::chrono::steady_clock::now() + 5s;
  // Two seconds of mono audio are 96,000 samples. The five-second deadline ends the loop if fewer
  // arrive, and a 100 ms wait without a block simply leads to another try.
  while (samples.size() < 48'000 * 2 && std::chrono::steady_clock::now() < end) {
    if (receiver.recv_for(100ms, block) == BlockWait::Block)
      samples.insert(samples.end(), block.begin(), block.end());
  }
  player.wait();
  // The stream is released before the flag is read, so an error raised by an ordinary release
  // would fail the test too.
  stream.value().stream.reset();
  EXPECT_FALSE(flag.is_set());

  auto onset = test::tone_onset(samples, 0.15f);
  ASSERT_TRUE(onset) << "no tone in " << samples.size() << " samples";
  // Skips 0.1 s after the onset so the measurement avoids the start of the tone, then needs 0.5 s
  // more. With an onset at sample 10,000, start is 14,800 and at least 38,800 samples must have
  // been captured; the assertion also keeps the subspan below within bounds.
  const std::size_t start = *onset + 4'800;
  ASSERT_GE(samples.size(), start + 24'000);
  // Measured where the tone came unbroken, at least 0.25 s of it: on a loaded machine the
  // server's own mix may miss a period (PipeWire's graph: one quantum of 5.33 ms, which read
  // 677.9 Hz over the whole half second).
  const auto unbroken =
      test::longest_unbroken(std::span<const float>(samples).subspan(start, 24'000), 0.02f, 8);
  ASSERT_GE(unbroken.size(), 12'000u) << "broken up by dropouts";
  auto tone = test::measure_tone(unbroken, 48'000);
  std::printf("captured through open_input_stream: %.3f Hz, amplitude %.4f over %zu samples\n",
              tone.frequency_hz, tone.amplitude, unbroken.size());
  EXPECT_NEAR(tone.frequency_hz, 700.0, 1.0);
  EXPECT_NEAR(tone.amplitude, 0.3, 0.01);
}

TEST_F(CaptureStreamRigTest, AMicrophoneRemovedWhileCapturingTakesTheErrorPath) {
  // The microphone is a remapped view of this sink's monitor. Being a module of its own, it can be
  // unloaded later while the sink stays loaded.
  auto sink = run_command("pactl load-module module-null-sink sink_name=gone_feed norewinds=1");
  ASSERT_EQ(sink.exit_code, 0);
  auto source = run_command(
      "pactl load-module module-remap-source master=gone_feed.monitor source_name=gone_mic "
      "source_properties=device.description=Gone_Mic");
  ASSERT_EQ(source.exit_code, 0);
  auto mic = find_input_device(*host_, std::string("Gone_Mic"));
  // The name is compared as well, so the test cannot capture from one microphone and then unload
  // another.
  ASSERT_TRUE(mic && mic->name == "Gone_Mic");

  // The callback holds references to the mutex and the lines and may run on another thread. Both
  // are declared before the stream so that they outlive it.
  std::mutex mutex;
  std::vector<std::string> lines;
  audio::StreamErrorFlag flag;
  auto stream = open_input_stream(*host_, *mic, flag, [&](const std::string& line) {
    std::lock_guard lock(mutex);
    lines.push_back(line);
  });
  ASSERT_TRUE(stream.ok()) << stream.error().text;
  BlockReceiver& receiver = stream.value().blocks;
  CaptureBlock block;
  // Waiting for one block proves that capture is running, so the removal below hits a live stream
  // and not one still starting.
  ASSERT_EQ(receiver.recv_for(2s, block), BlockWait::Block)
      << "the idle microphone delivers silence";

  // pactl prints the index of the loaded module followed by a newline. Cutting at the newline
  // turns "27\n" into "27", which is what unload-module takes.
  ASSERT_EQ(run_command("pactl unload-module " + source.output.substr(0, source.output.find('\n')))
                .exit_code,
            0);
  BlockWait wait = BlockWait::Block;
  const auto end = std::chrono::steady_clock::now() + 5s;
  // Blocks queued before the removal may still come out first, so they are read and thrown away
  // until the channel reports Closed. The deadline turns a hang into a failed expectation.
  while (wait != BlockWait::Closed && std::chrono::steady_clock::now() < end)
    wait = receiver.recv_for(100ms, block);
  EXPECT_EQ(wait, BlockWait::Closed) << "the block channel never closed";
  EXPECT_TRUE(flag.is_set());
  {
    std::lock_guard lock(mutex);
    EXPECT_EQ(lines,
              std::vector<std::string>{"native microphone error: the audio device was removed"});
  }
  stream.value().stream.reset();
  EXPECT_TRUE(input_device_lost(*host_, "Gone_Mic"));
  (void)run_command("pactl unload-module " + sink.output.substr(0, sink.output.find('\n')));
}

}  // namespace
}  // namespace morvo::native_mic

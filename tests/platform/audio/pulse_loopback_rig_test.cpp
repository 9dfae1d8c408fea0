// The PulseAudio loopback capture against a private sound server: what other programs play is
// recorded, whether it started before or during the capture; what this process and its children
// play is not.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "platform/audio/audio_host.h"
#include "platform/audio/linux/process_tree.h"
#include "platform/audio/loopback_capture.h"
#include "platform/audio/loopback_levels.h"
#include "rig/private_pulse.h"
#include "rig/rig_env.h"

namespace morvo::platform::audio {
namespace {

using namespace std::chrono_literals;

// A paplay that is not of this process's tree: started by a shell in the background, the shell
// exits at once and the player is handed to the system. Ended by its pid.
class ForeignPlayer {
 public:
  // `sink`: where it plays (the default sink when empty).
  explicit ForeignPlayer(const std::string& wav, const std::string& sink = {}) {
    const std::string device = sink.empty() ? "" : "--device=" + sink + " ";
    auto result = test::run_command("paplay " + device + "'" + wav +
                                    "' </dev/null >/dev/null 2>&1 & echo $!");
    pid_ = std::atoi(result.output.c_str());
  }
  ~ForeignPlayer() {
    if (pid_ > 0) ::kill(pid_, SIGKILL);
  }
  ForeignPlayer(const ForeignPlayer&) = delete;
  ForeignPlayer& operator=(const ForeignPlayer&) = delete;
  [[nodiscard]] int pid() const { return pid_; }

 private:
  int pid_ = 0;
};

// The left channel of everything captured during `duration`, after `settle`.
std::vector<float> record(LoopbackCapture& capture, std::chrono::milliseconds settle,
                          std::chrono::milliseconds duration) {
  std::vector<float> left;
  const auto begin = std::chrono::steady_clock::now() + settle;
  const auto end = begin + duration;
  while (std::chrono::steady_clock::now() < end) {
    capture.wait_packet(100ms);
    for (;;) {
      LoopbackPacket packet;
      EXPECT_FALSE(capture.next_packet(packet).has_value());
      if (packet.frames == 0) break;
      EXPECT_EQ(packet.frames, 480u);
      if (std::chrono::steady_clock::now() >= begin) {
        for (std::size_t i = 0; i < packet.frames; ++i) {
          const bool zero = packet.silent || packet.samples == nullptr;
          left.push_back(zero ? 0.0f : packet.samples[2 * i] / 32768.0f);
        }
      }
      EXPECT_FALSE(capture.release_packet(packet.frames).has_value());
    }
  }
  return left;
}

// How many streams of this test's capture the server lists (its monitor streams).
int capture_streams() {
  const auto listed = test::run_command("pactl list source-outputs");
  int count = 0;
  const std::string key = "application.name = \"loopback rig test\"";
  for (auto at = listed.output.find(key); at != std::string::npos;
       at = listed.output.find(key, at + key.size()))
    ++count;
  return count;
}

// Whether the server lists a stream of the program with this process id.
bool plays(int pid) {
  const auto listed = test::run_command("pactl list sink-inputs");
  return listed.output.find("application.process.id = \"" + std::to_string(pid) + "\"") !=
         std::string::npos;
}

class PulseLoopbackRig : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    const std::string why = pulse.start();
    ASSERT_TRUE(why.empty()) << why;
    dir = std::filesystem::temp_directory_path() / ("morvo-loopback-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    std::error_code ignored;
    if (!dir.empty()) std::filesystem::remove_all(dir, ignored);
  }
  std::string tone(double frequency_hz) {
    const std::string path =
        (dir / ("tone-" + std::to_string(int(frequency_hz)) + ".wav")).string();
    test::write_tone_wav(path, frequency_hz, 4.0, 0.5);
    return path;
  }

  test::PrivatePulse pulse;
  std::filesystem::path dir;
};

TEST_F(PulseLoopbackRig, CapturesOtherProgramsButNotThisProcessOrItsChildren) {
  // A foreign stream playing before the capture starts.
  ForeignPlayer before(tone(1000));
  ASSERT_GT(before.pid(), 0);
  ASSERT_FALSE(pulse::is_in_process_tree(before.pid(), ::getpid(), pulse::proc_parent_pid))
      << "the foreign player must not be one of ours";
  ASSERT_TRUE(test::eventually([&] { return plays(before.pid()); }, 10s))
      << "the player never started";

  auto capture = create_loopback_capture("loopback rig test", ::getpid());
  ASSERT_TRUE(capture->wait_activated(5s));
  ASSERT_EQ(capture->start(), std::nullopt);

  // This process plays a tone itself...
  auto host = create_audio_host("loopback rig test");
  auto speakers = host->default_output_device();
  ASSERT_TRUE(speakers.has_value());
  double phase = 0.0;
  auto own = host->build_output_stream(
      *speakers, StreamConfig{48000, 1, SampleFormat::F32},
      [&phase](OutputBlock& block) {
        auto* out = reinterpret_cast<float*>(block.bytes.data());
        for (std::size_t i = 0; i < block.sample_count(); ++i) {
          out[i] = 0.5f * static_cast<float>(std::sin(phase));
          phase += 2.0 * std::numbers::pi * 600.0 / 48000.0;
        }
      },
      [](const StreamError&) {});
  ASSERT_TRUE(own.ok()) << own.error().text;
  ASSERT_TRUE(own.value()->play().ok());
  // ...a child of it plays one, and another program starts one during the capture.
  test::ChildProcess child({"paplay", tone(800)});
  ForeignPlayer during(tone(1500));
  // Recorded once the server has the new player's stream (as with the one before): on a loaded
  // machine a new stream may take a second or more to start, which would leave the recording
  // without it.
  ASSERT_TRUE(test::eventually([&] { return plays(during.pid()); }, 10s))
      << "the player never started";

  const auto left = record(*capture, 700ms, 1500ms);
  ASSERT_GE(left.size(), 48000u);
  std::printf(
      "levels (dBFS): foreign 1000 Hz %.1f, foreign 1500 Hz %.1f, own 600 Hz %.1f, child 800 Hz "
      "%.1f\n",
      test::tone_level_dbfs(left, 1000), test::tone_level_dbfs(left, 1500),
      test::tone_level_dbfs(left, 600), test::tone_level_dbfs(left, 800));
  EXPECT_GT(test::loudest_tone_level_dbfs(left, 1000), -12.0)
      << "the stream that played before the start";
  EXPECT_GT(test::loudest_tone_level_dbfs(left, 1500), -12.0)
      << "the stream that started during the capture";
  EXPECT_LT(test::tone_level_dbfs(left, 600), -50.0) << "this process's own tone";
  EXPECT_LT(test::tone_level_dbfs(left, 800), -50.0) << "the child's tone";
  capture->stop();
}

// Streams that end are dropped: once the only foreign player is gone, the packets go silent.
TEST_F(PulseLoopbackRig, EndedStreamsAreDroppedAndThePacketsGoSilent) {
  auto capture = create_loopback_capture("loopback rig test", ::getpid());
  ASSERT_TRUE(capture->wait_activated(5s));
  ASSERT_EQ(capture->start(), std::nullopt);
  {
    ForeignPlayer player(tone(1000));
    ASSERT_TRUE(test::eventually([&] { return plays(player.pid()); }, 10s))
        << "the player never started";
    const auto left = record(*capture, 500ms, 500ms);
    EXPECT_GT(test::loudest_tone_level_dbfs(left, 1000), -12.0);
  }
  const auto after = record(*capture, 300ms, 500ms);
  EXPECT_LT(test::tone_level_dbfs(after, 1000), -50.0);
}

// The sink a followed stream plays on goes away under its monitor stream, which may not move
// (PA_STREAM_DONT_MOVE): the server ends the monitor stream (PipeWire's session manager destroys
// it) and moves the player to the default sink. The capture takes the end as the end of what it
// recorded there and hears the player again on its new sink, through one new monitor stream:
// none is left over, and the sound does not stop.
TEST_F(PulseLoopbackRig, AMonitorStreamWhoseSinkVanishedEndsAndTheCaptureFollowsThePlayer) {
  auto sink = test::run_command(
      "pactl load-module module-null-sink sink_name=gone_sink rate=48000 channels=2 norewinds=1");
  ASSERT_EQ(sink.exit_code, 0);
  const std::string module = sink.output.substr(0, sink.output.find('\n'));
  const std::string wav = (dir / "long-tone.wav").string();
  test::write_tone_wav(wav, 1000, 8.0, 0.5);
  ForeignPlayer player(wav, "gone_sink");
  ASSERT_GT(player.pid(), 0);
  ASSERT_TRUE(test::eventually([&] { return plays(player.pid()); }, 10s))
      << "the player never started";

  auto capture = create_loopback_capture("loopback rig test", ::getpid());
  ASSERT_TRUE(capture->wait_activated(5s));
  ASSERT_EQ(capture->start(), std::nullopt);
  const auto before = record(*capture, 500ms, 500ms);
  EXPECT_GT(test::loudest_tone_level_dbfs(before, 1000), -12.0) << "the player on gone_sink";
  EXPECT_EQ(capture_streams(), 1);

  ASSERT_EQ(test::run_command("pactl unload-module " + module).exit_code, 0);
  const auto after = record(*capture, 700ms, 800ms);
  ASSERT_TRUE(plays(player.pid())) << "the server ended the player instead of moving it";
  std::printf("after the sink went: 1000 Hz at %.1f dBFS, %d capture streams\n",
              test::loudest_tone_level_dbfs(after, 1000), capture_streams());
  EXPECT_GT(test::loudest_tone_level_dbfs(after, 1000), -12.0) << "the player on its new sink";
  EXPECT_EQ(capture_streams(), 1);
  capture->stop();
}

// No sound server: the activation completes with the server's error, which start() reports.
TEST(PulseLoopback, UnreachableServerFailsTheStartWithTheServersText) {
  const char* saved = std::getenv("PULSE_SERVER");
  const std::string restore = saved != nullptr ? saved : "";
  ::setenv("PULSE_SERVER", "unix:/nonexistent/morvo-no-server", 1);
  auto capture = create_loopback_capture("loopback test", ::getpid());
  ASSERT_TRUE(capture->wait_activated(5s));
  auto error = capture->start();
  if (saved != nullptr) {
    ::setenv("PULSE_SERVER", restore.c_str(), 1);
  } else {
    ::unsetenv("PULSE_SERVER");
  }
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, 6u);  // PA_ERR_CONNECTIONREFUSED
  EXPECT_EQ(error->description, "Connection refused");
}

}  // namespace
}  // namespace morvo::platform::audio

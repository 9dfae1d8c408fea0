// What a call costs the sound server: on the rig's own server, a call with its real playback and
// microphone threads (over a fake room client standing in for the media server) is seen by the
// server as the program's one audio host plus the call's two streams, and once the call has
// ended as the host alone. A call thread that opened a connection of its own would show up here.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include "async/runtime.h"
#include "audio/recording_event_sink.h"
#include "native_mic/mic_processing_parts.h"
#include "platform/audio/audio_host.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "platform/room/fake/fake_room.h"
#include "rig/private_pulse.h"
#include "rig/rig_env.h"
#include "voice_engine/call_priority.h"
#include "voice_engine/microphone_commands.h"
#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine::testing {
namespace {

using namespace std::chrono_literals;

// How many of `what` (pactl's "clients", "sink-inputs", "source-outputs") the sound server lists
// for this process.
int listed_for_this_process(const std::string& what) {
  const auto listed = test::run_command("pactl list " + what);
  EXPECT_EQ(listed.exit_code, 0) << "pactl list " << what;
  const std::string ours = "application.process.id = \"" + std::to_string(::getpid()) + "\"";
  int count = 0;
  for (auto at = listed.output.find(ours); at != std::string::npos;
       at = listed.output.find(ours, at + ours.size())) {
    ++count;
  }
  return count;
}

class SoundServerConnectionsRigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    ASSERT_EQ(pulse_.start(), "");
    host_ = platform::audio::create_audio_host("morvo-tests");  // stands for the program's
    engine_ = std::make_shared<VoiceEngine>(
        VoiceServices{*host_, rooms_, priority_, native_mic::webrtc_processing_modules(),
                      start_playback_output, runtime_.executor()});
  }
  void TearDown() override {
    if (engine_) runtime_.block_on(voice_disconnect(*engine_));
  }

  test::PrivatePulse pulse_;
  std::unique_ptr<platform::audio::AudioHost> host_;  // outlives the engine and its call threads
  platform::FakeProcessPriority process_;
  CallPriority priority_{process_};
  platform::room::FakeRoomClient rooms_;
  async::Runtime runtime_{async::Runtime::Options{.worker_threads = 2, .blocking_threads = 2}};
  std::shared_ptr<VoiceEngine> engine_;
};

TEST_F(SoundServerConnectionsRigTest, ACallAddsOnlyItsStreamsBesideTheProgramsHost) {
  auto events = std::make_shared<audio::RecordingEventSink>();
  const auto started = std::chrono::steady_clock::now();
  auto joined = runtime_.block_on(voice_connect(
      *engine_, ConnectRequest{.url = "wss://media.test", .token = "tok", .events = events}));
  ASSERT_FALSE(joined.has_value()) << *joined;
  auto mic = runtime_.block_on(voice_set_mic(*engine_, true));
  ASSERT_FALSE(mic.has_value()) << *mic;
  const auto mic_started = std::chrono::steady_clock::now();

  // The playback thread opens its stream on its own time: wait for both streams.
  int playing = 0, capturing = 0;
  for (int i = 0; i < 200 && (playing < 1 || capturing < 1); ++i) {
    std::this_thread::sleep_for(25ms);
    playing = listed_for_this_process("sink-inputs");
    capturing = listed_for_this_process("source-outputs");
  }
  ASSERT_EQ(playing, 1);
  ASSERT_EQ(capturing, 1);
  const int clients = listed_for_this_process("clients");
  std::printf(
      "during the call: %d connections of this process (%d playing, %d capturing); join and "
      "microphone start took %lld ms\n",
      clients, playing, capturing,
      static_cast<long long>(
          std::chrono::duration_cast<std::chrono::milliseconds>(mic_started - started).count()));
  // Each stream has a connection of its own; besides them only the program's host.
  EXPECT_LE(clients, 1 + playing + capturing);

  runtime_.block_on(voice_disconnect(*engine_));
  // The call's threads have been joined: nothing of the call is left on the server.
  EXPECT_EQ(listed_for_this_process("sink-inputs"), 0);
  EXPECT_EQ(listed_for_this_process("source-outputs"), 0);
  EXPECT_LE(listed_for_this_process("clients"), 1);
}

}  // namespace
}  // namespace morvo::voice_engine::testing

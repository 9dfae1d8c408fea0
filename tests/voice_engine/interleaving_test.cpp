// Interleaved joins, leaves and setters on a multi-threaded runtime, over rooms that connect,
// fail, close slowly, fail to close or never close, and a playback start that sometimes fails.
// Every request must be answered exactly once and, once the last call is gone, the call count
// and the process settings must be back where they started. Runs in the TSan build.

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "voice_fixture.h"

namespace morvo::voice_engine::testing {
namespace {

using platform::room::FakeRoom;
using platform::room::FakeRoomClient;
using platform::room::RoomError;
using platform::room::RoomErrorKind;

constexpr int kRequests = 120;

// Waits in real time until `done` holds or `limit` passed.
template <class Pred>
bool wait_for(Pred done, std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class Interleaving : public ::testing::TestWithParam<unsigned> {};

TEST_P(Interleaving, EveryRequestRepliesExactlyOnceAndTheLastCallRestoresEverything) {
  std::mt19937 random(GetParam());
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };

  platform::FakeProcessPriority process;
  CallPriority priority(process);
  FakeRoomClient rooms;
  ProcessingLog processing;
  std::mutex playback_mutex;
  std::mt19937 playback_random(GetParam() + 1);
  auto channels = std::make_shared<Channels>();
  bridge::testing::FakeShellHandle app;
  async::Runtime runtime(async::Runtime::Options{.worker_threads = 4, .blocking_threads = 2});
  platform::audio::fake::FakeAudioHost audio;  // stands in for the sound server
  auto engine = std::make_shared<VoiceEngine>(
      VoiceServices{audio, rooms, priority, processing.factory(),
                    [&](platform::audio::AudioHost&, PlaybackOutputArgs) {
                      std::lock_guard lock(playback_mutex);
                      if (playback_random() % 100 < 5)
                        throw std::runtime_error("the playback thread did not start");
                      return CallThread();
                    },
                    runtime.executor()});
  app.states().manage(engine);
  bridge::Dispatcher dispatcher(app, runtime.executor());
  register_voice_commands(dispatcher);

  std::vector<Pending> pending;
  std::vector<std::string> names;
  std::size_t rooms_scripted = 0;
  for (int i = 0; i < kRequests; ++i) {
    // Rooms that appeared since the last request get a close behaviour of their own.
    auto joined = rooms.rooms();
    for (; rooms_scripted < joined.size(); ++rooms_scripted) {
      const int pick = static_cast<int>(random() % 100);
      if (pick < 3) {
        joined[rooms_scripted]->set_close_behavior(FakeRoom::CloseBehavior::Never);
      } else if (pick < 15) {
        joined[rooms_scripted]->set_close_behavior(FakeRoom::CloseBehavior::Fail,
                                                   std::chrono::milliseconds(random() % 3));
      } else {
        joined[rooms_scripted]->set_close_behavior(FakeRoom::CloseBehavior::Complete,
                                                   std::chrono::milliseconds(random() % 3));
      }
    }

    std::string name;
    std::string args = "{}";
    const int pick = static_cast<int>(random() % 10);
    if (pick < 3) {
      name = "voice_connect";
      FakeRoomClient::ConnectScript script{.delay = std::chrono::milliseconds(random() % 4)};
      if (chance(10)) script.error = RoomError{RoomErrorKind::Refused, "invalid token"};
      rooms.script_connect(script);
      args = R"({"url":"wss://media.test","token":"t","onEvent":{"__channel__":)" +
             std::to_string(i) + "}}";
    } else if (pick < 5) {
      name = "voice_disconnect";
    } else {
      static const char* const kSetterCalls[][2] = {
          {"voice_set_devices", R"({"device":"Mic"})"},
          {"voice_set_volume", R"({"identity":"bob","volume":0.5})"},
          {"voice_set_input", R"({"gain":1.5,"gateDb":-50})"},
          {"voice_set_output", R"({"gain":0.7})"},
          {"voice_set_trim", R"({"enabled":true})"},
          {"voice_set_sound_volume", R"({"volume":0.2})"},
          {"voice_set_attributes", R"({"attributes":{"silenced":"1"}})"},
      };
      const auto& setter = kSetterCalls[random() % 7];
      name = setter[0];
      args = setter[1];
    }
    Pending request;
    ASSERT_TRUE(dispatcher.dispatch_command(
        bridge::testing::make_request(name, args, *request.log, channels)));
    pending.push_back(request);
    names.push_back(name);
    if (chance(50)) std::this_thread::sleep_for(std::chrono::microseconds(random() % 2000));
  }

  ASSERT_TRUE(wait_for(
      [&] {
        for (const auto& p : pending) {
          if (!p.answered()) return false;
        }
        return true;
      },
      std::chrono::seconds(60)));
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const auto answers = pending[i].log->answers();
    ASSERT_EQ(answers.size(), 1u) << names[i] << " #" << i;
    if (names[i] == "voice_connect") {
      if (!answers[0].ok) {
        const auto text = answers[0].value.get<std::string>();
        EXPECT_TRUE(text == "invalid token" || text == "the playback thread did not start") << text;
      }
    } else {
      EXPECT_TRUE(answers[0].ok) << names[i] << ": " << answers[0].value;
      EXPECT_EQ(answers[0].value, nullptr) << names[i];
    }
  }

  // Leave the last call; every session is let go within a statistics period.
  Pending leaving;
  ASSERT_TRUE(dispatcher.dispatch_command(
      bridge::testing::make_request("voice_disconnect", "{}", *leaving.log, channels)));
  ASSERT_TRUE(wait_for([&] { return leaving.answered(); }, std::chrono::seconds(5)));
  EXPECT_TRUE(wait_for(
      [&] {
        auto held = priority.lock_active_sessions();
        return held.count() == 0;
      },
      std::chrono::seconds(5)));
  EXPECT_EQ(process.timer_requests(), 0);
  EXPECT_EQ(process.level(), platform::FakeProcessPriority::Level::Normal);
  for (const auto& room : rooms.rooms())
    EXPECT_TRUE(room->close_calls() > 0 || !room->closed()) << room->name();

  // Let every room go while the runtime still runs, so that tasks parked on them end.
  for (const auto& room : rooms.rooms()) {
    room->release_closes();
    room->disconnect(platform::room::DisconnectReason::ClientInitiated);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  runtime.shutdown();
}

INSTANTIATE_TEST_SUITE_P(Seeds, Interleaving, ::testing::Values(1u, 7u, 42u));

}  // namespace
}  // namespace morvo::voice_engine::testing

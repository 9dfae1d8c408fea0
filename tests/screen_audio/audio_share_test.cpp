#include "screen_audio/audio_share.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async/runtime.h"
#include "platform/audio/fake/fake_loopback_capture.h"
#include "platform/room/fake/fake_room.h"

namespace morvo::screen_audio {
namespace {

namespace room = platform::room;
using namespace std::chrono_literals;
using platform::audio::LoopbackError;
using platform::audio::fake::FakeLoopbackSystem;
using platform::audio::fake::FakePacket;

// A gate the capture thread's open() waits at until the test lets it through: a capture thread
// that does not answer for as long as the test wants.
struct Gate {
  std::mutex mutex;
  std::condition_variable changed;
  bool open = false;
  void release() {
    {
      std::lock_guard lock(mutex);
      open = true;
    }
    changed.notify_all();
  }
  void wait() {
    std::unique_lock lock(mutex);
    changed.wait(lock, [this] { return open; });
  }
};

// The share on the fake room client and the fake capture system, on a test runtime whose
// clock moves only when a test advances it; the capture thread is a real thread.
class AudioShareTest : public ::testing::Test {
 protected:
  AudioShareTest() {
    state = std::make_unique<ScreenAudioState>(
        ScreenAudioServices{.rooms = rooms,
                            .capture = CaptureBackend{.open =
                                                          [this] {
                                                            if (gate) gate->wait();
                                                            return system->open();
                                                          },
                                                      .write_error_line =
                                                          [this](const std::string& line) {
                                                            std::lock_guard lock(lines_mutex);
                                                            lines.push_back(line);
                                                          }}});
  }
  ~AudioShareTest() override {
    if (gate) gate->release();
    for (const auto& r : rooms.rooms()) {
      if (!r->closed()) r->disconnect(room::DisconnectReason::ClientInitiated);
    }
    runtime.run_ready();
    state.reset();
  }

  // Runs a command to its end in real time without moving the runtime's clock (the capture
  // thread answers in real time).
  template <class T>
  T finish(async::Task<T> task) {
    auto result = std::make_shared<std::optional<T>>();
    runtime.spawn([](async::Task<T> t, std::shared_ptr<std::optional<T>> out) -> async::Task<void> {
      out->emplace(co_await std::move(t));
    }(std::move(task), result));
    run_until([&] { return result->has_value(); });
    return std::move(**result);
  }
  void finish_stop(std::optional<std::string> owner = std::nullopt) {
    auto done = std::make_shared<bool>(false);
    runtime.spawn([](ScreenAudioState& s, std::optional<std::string> o,
                     std::shared_ptr<bool> d) -> async::Task<void> {
      co_await screen_audio_stop(s, std::move(o));
      *d = true;
    }(*state, std::move(owner), done));
    run_until([&] { return *done; });
  }
  template <class Pred>
  void run_until(Pred pred) {
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (!pred()) {
      ASSERT_LT(std::chrono::steady_clock::now(), give_up) << "timed out in real time";
      if (runtime.run_ready() == 0) std::this_thread::sleep_for(1ms);
    }
  }
  std::optional<std::string> start(std::string owner = {}) {
    return finish(screen_audio_start(*state, "wss://sfu.test", "audio-token", std::move(owner)));
  }
  std::shared_ptr<room::FakeAudioSource> source(std::size_t i = 0) {
    return rooms.audio_sources().at(i);
  }

  async::TestRuntime runtime;
  room::FakeRoomClient rooms;
  std::shared_ptr<FakeLoopbackSystem> system = std::make_shared<FakeLoopbackSystem>();
  std::unique_ptr<Gate> gate;
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  std::unique_ptr<ScreenAudioState> state;
};

TEST_F(AudioShareTest, StartJoinsItsOwnRoomAndPublishesTheStereoTrack) {
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_EQ(rooms.connects().size(), 1u);
  EXPECT_EQ(rooms.connects()[0].url, "wss://sfu.test");
  EXPECT_EQ(rooms.connects()[0].token, "audio-token");
  EXPECT_FALSE(rooms.connects()[0].options.auto_subscribe);

  auto src = source();
  EXPECT_EQ(src->sample_rate_hz(), 48000u);
  EXPECT_EQ(src->channels(), 2u);
  EXPECT_EQ(src->queue_size_ms(), 100u);
  EXPECT_FALSE(src->options().echo_cancellation);
  EXPECT_FALSE(src->options().noise_suppression);
  EXPECT_FALSE(src->options().auto_gain_control);

  auto published = rooms.room(0)->fake_local().published();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0].track.name, "screen-audio");
  const auto& options = published[0].options;
  ASSERT_TRUE(options.audio_encoding.has_value());
  EXPECT_EQ(options.audio_encoding->max_bitrate_bps, 96000u);
  EXPECT_FALSE(options.dtx);
  EXPECT_FALSE(options.red);
  EXPECT_TRUE(options.simulcast);
  EXPECT_EQ(options.source, room::TrackSource::ScreenShareAudio);

  // What the capture delivers reaches the track as 10 ms stereo frames, in order.
  std::vector<std::int16_t> samples(1920);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::int16_t>(i);
  system->push_packet(FakePacket{.samples = samples, .frames = 960});
  run_until([&] { return src->frame_count() == 2; });
  auto frames = src->frames();
  EXPECT_EQ(frames[0], std::vector<std::int16_t>(samples.begin(), samples.begin() + 960));
  EXPECT_EQ(frames[1], std::vector<std::int16_t>(samples.begin() + 960, samples.end()));

  finish_stop();
  EXPECT_TRUE(rooms.room(0)->closed());
  EXPECT_EQ(system->log().back(), "destroyed");  // the capture thread has ended
}

TEST_F(AudioShareTest, ConnectFailureIsTheRoomClientsTextAndStartsNoCapture) {
  rooms.script_connect({.error = room::RoomError{room::RoomErrorKind::Refused, "token expired"}});
  EXPECT_EQ(start(), "token expired");
  EXPECT_TRUE(system->log().empty());
  finish_stop();  // nothing stored: nothing to do
  EXPECT_TRUE(rooms.rooms().empty());
}

// A capture that cannot start fails the start with the system's text and leaves no room joined.
TEST_F(AudioShareTest, CaptureErrorBeforeCapturingFailsWithItsTextAndClosesTheRoom) {
  system->fail_start(LoopbackError{0x80070005, "Access is denied."});
  EXPECT_EQ(start(), "Access is denied. (0x80070005)");
  EXPECT_TRUE(rooms.room(0)->closed());
  EXPECT_TRUE(rooms.room(0)->fake_local().published().empty());
  EXPECT_EQ(lines, std::vector<std::string>{
                       "screen audio capture ended: Access is denied. (0x80070005)\n"});
}

TEST_F(AudioShareTest, PublishFailureIsItsTextAndStopsTheCapture) {
  rooms.script_connect(
      {.publish_error = room::RoomError{room::RoomErrorKind::Refused, "not allowed to publish"}});
  system->push_packet(FakePacket{.samples = std::vector<std::int16_t>(960, 5), .frames = 480});
  EXPECT_EQ(start(), "not allowed to publish");
  EXPECT_TRUE(rooms.room(0)->closed());
  EXPECT_TRUE(rooms.room(0)->fake_local().published().empty());
  EXPECT_EQ(system->log().back(), "destroyed");
}

// No answer within 6 s of the runtime's clock: the start fails with the fixed text at 6 s, not
// before; the room is closed; the capture's late answer is ignored and its thread ends at once.
TEST_F(AudioShareTest, NoAnswerWithinSixSecondsFailsTheStart) {
  gate = std::make_unique<Gate>();
  auto result = std::make_shared<std::optional<std::optional<std::string>>>();
  runtime.spawn([](ScreenAudioState& s, auto out) -> async::Task<void> {
    out->emplace(co_await screen_audio_start(s, "wss://sfu.test", "audio-token"));
  }(*state, result));
  runtime.run_ready();
  runtime.advance(5999ms);
  EXPECT_FALSE(result->has_value());
  EXPECT_FALSE(rooms.room(0)->closed());
  runtime.advance(1ms);
  run_until([&] { return rooms.room(0)->closed(); });
  EXPECT_FALSE(result->has_value());  // still waiting for the capture thread to end
  gate->release();
  run_until([&] { return result->has_value(); });
  EXPECT_EQ(**result, std::string(kNotCapturedText));
  EXPECT_TRUE(system->packet_waits().empty());  // it saw the stop flag before its first wait
  EXPECT_TRUE(rooms.room(0)->fake_local().published().empty());
}

// A second start stops the running share first: its capture is over and its room closed before
// the new capture opens.
TEST_F(AudioShareTest, StartReplacesARunningShareClosingItFirst) {
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_EQ(start(), std::nullopt);
  ASSERT_EQ(rooms.rooms().size(), 2u);
  EXPECT_TRUE(rooms.room(0)->closed());
  EXPECT_FALSE(rooms.room(1)->closed());
  auto log = system->log();
  const auto first_destroyed = std::find(log.begin(), log.end(), "destroyed");
  const auto second_open = std::find(log.begin() + 1, log.end(), "open");
  ASSERT_NE(first_destroyed, log.end());
  EXPECT_LT(first_destroyed, second_open);
  finish_stop();
  EXPECT_TRUE(rooms.room(1)->closed());
}

TEST_F(AudioShareTest, AStopOfAnEarlierOwnerLeavesTheNewerShareRunning) {
  ASSERT_EQ(start("share-1"), std::nullopt);
  ASSERT_EQ(start("share-2"), std::nullopt);
  // The first share's stop comes late, after the second share replaced it.
  finish_stop("share-1");
  ASSERT_EQ(rooms.rooms().size(), 2u);
  EXPECT_FALSE(rooms.room(1)->closed());
  const auto log = system->log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "destroyed"), 1);  // only the first capture ended
  finish_stop("share-2");
  EXPECT_TRUE(rooms.room(1)->closed());
  // With nothing running a named stop does nothing; a stop without an owner ends any share.
  finish_stop("share-2");
  ASSERT_EQ(start("share-3"), std::nullopt);
  finish_stop();
  EXPECT_TRUE(rooms.room(2)->closed());
}

TEST_F(AudioShareTest, StopTwiceClosesOnce) {
  ASSERT_EQ(start(), std::nullopt);
  finish_stop();
  finish_stop();
  EXPECT_EQ(rooms.room(0)->close_calls(), 1);
}

// The share's room disconnects: the capture thread and the pump end; the session stays until a
// stop, which still closes the (disconnected) room.
TEST_F(AudioShareTest, RoomDisconnectEndsCaptureAndALaterStopStillCloses) {
  ASSERT_EQ(start(), std::nullopt);
  rooms.room(0)->disconnect(room::DisconnectReason::ServerShutdown);
  run_until([&] { return system->log().back() == "destroyed"; });
  EXPECT_EQ(rooms.room(0)->close_calls(), 0);
  finish_stop();
  EXPECT_EQ(rooms.room(0)->close_calls(), 1);
}

// The capture dies after the start: the pump sets the stop flag and closes the room instead of
// leaving a silent track joined until the user stops.
TEST_F(AudioShareTest, CaptureDeathAfterStartClosesTheRoom) {
  system->fail_next_packet_call(1, LoopbackError{0x88890004, "the audio device was invalidated"});
  ASSERT_EQ(start(), std::nullopt);
  system->push_packet(FakePacket{.frames = 480, .silent = true});
  run_until([&] { return rooms.room(0)->closed(); });
  std::lock_guard lock(lines_mutex);
  EXPECT_EQ(lines,
            std::vector<std::string>{
                "screen audio capture ended: the audio device was invalidated (0x88890004)\n"});
}

// A room that never finishes closing holds a stop for 1.5 s of the clock, no longer.
TEST_F(AudioShareTest, RoomCloseIsBoundedByOneAndAHalfSeconds) {
  ASSERT_EQ(start(), std::nullopt);
  rooms.room(0)->set_close_behavior(room::FakeRoom::CloseBehavior::Never);
  auto done = std::make_shared<bool>(false);
  runtime.spawn([](ScreenAudioState& s, std::shared_ptr<bool> d) -> async::Task<void> {
    co_await screen_audio_stop(s);
    *d = true;
  }(*state, done));
  runtime.run_ready();
  runtime.advance(1499ms);
  EXPECT_FALSE(*done);
  runtime.advance(1ms);
  run_until([&] { return *done; });
  rooms.room(0)->release_closes();
}

}  // namespace
}  // namespace morvo::screen_audio

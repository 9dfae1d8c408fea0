/*
 * Checks the fake room client that stands in for a real server connection, along with the frame
 * and name helpers next to it. Tests script an outcome on the client or on a room, run the
 * asynchronous call to its end with block_on(), then read back what the fake recorded. What
 * happens in a room reaches the test through the connection's event stream, and delays pass in the
 * test runtime's virtual time.
 */
#include "platform/room/fake/fake_room.h"

#include <chrono>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "async/runtime.h"
#include "async/time.h"

namespace morvo::platform::room {
namespace {

using namespace std::chrono_literals;

TEST(DisconnectReasonNames, AreTheProtocolsNames) {
  EXPECT_EQ(disconnect_reason_name(DisconnectReason::UnknownReason), "UnknownReason");
  EXPECT_EQ(disconnect_reason_name(DisconnectReason::ServerShutdown), "ServerShutdown");
  EXPECT_EQ(disconnect_reason_name(DisconnectReason::SipTrunkFailure), "SipTrunkFailure");
  EXPECT_EQ(disconnect_reason_name(DisconnectReason::AgentError), "AgentError");
}

TEST(I420FrameTest, OddSizesRoundTheChromaPlanesUp) {
  // The chroma planes are (5 + 1) / 2 = 3 wide and (3 + 1) / 2 = 2 high, so 6 bytes each, beside 5
  // * 3 = 15 for luma. Rounding down would lose the last column and row.
  const auto frame = I420Frame::allocate(5, 3);
  EXPECT_EQ(frame.stride_y, 5u);
  EXPECT_EQ(frame.stride_u, 3u);
  EXPECT_EQ(frame.data_y.size(), 15u);
  EXPECT_EQ(frame.data_u.size(), 6u);
  EXPECT_EQ(frame.data_v.size(), 6u);
}

class FakeRoomTest : public ::testing::Test {
 protected:
  // Connects with no script set, which succeeds at once. The caller gets the connection with its
  // events, while the fake side of the same room is reached through rooms.room(0).
  Connection join() {
    auto result = runtime.block_on(rooms.connect("wss://x", "t", RoomOptions{}));
    EXPECT_TRUE(result.ok());
    return std::move(result.value());
  }
  // The next event, or nothing when the stream has ended.
  std::optional<RoomEvent> next(Connection& connection) {
    return runtime.block_on(connection.events.recv());
  }

  // Declared before `rooms`, so it is destroyed after it.
  async::TestRuntime runtime;
  FakeRoomClient rooms;
};

TEST_F(FakeRoomTest, ConnectFollowsItsScriptInVirtualTime) {
  // Scripts are used up in order, one per connect: the first call waits 300 ms of virtual time and
  // succeeds, the second is refused.
  rooms.script_connect({.delay = 300ms});
  rooms.script_connect({.error = RoomError{RoomErrorKind::Refused, "invalid token"}});
  auto first =
      runtime.block_on(rooms.connect("wss://a", "t1", RoomOptions{.auto_subscribe = false}));
  EXPECT_TRUE(first.ok());
  EXPECT_EQ(runtime.now(), async::TimePoint{} + 300ms);
  auto second = runtime.block_on(rooms.connect("wss://b", "t2", RoomOptions{}));
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error().text, "invalid token");
  // The refused attempt is recorded among the connects but makes no room, hence 2 connects and 1
  // room.
  ASSERT_EQ(rooms.connects().size(), 2u);
  EXPECT_FALSE(rooms.connects()[0].options.auto_subscribe);
  EXPECT_EQ(rooms.rooms().size(), 1u);
}

TEST_F(FakeRoomTest, CloseEndsTheEventStreamAndRemoteAudioThenEverythingFailsAsClosed) {
  auto connection = join();
  auto room = rooms.room(0);
  // Subscribing queues a TrackSubscribed event; the audio stream has to be opened from the track
  // in that event before a frame is pushed.
  auto track = room->subscribe_audio("bob", "TR_1", "microphone");
  auto subscribed = next(connection);
  ASSERT_TRUE(subscribed && std::holds_alternative<TrackSubscribed>(*subscribed));
  auto stream = std::get<TrackSubscribed>(*subscribed).track->open_audio_stream(48000, 1);
  ASSERT_TRUE(stream.ok());
  // The result is 1 with the one stream open.
  EXPECT_EQ(track->push_frame(AudioFrame{std::vector<std::int16_t>(480, 7)}), 1u);

  EXPECT_TRUE(runtime.block_on(room->close()).ok());
  EXPECT_FALSE(next(connection).has_value());
  // The close does not drop what is already queued: the first recv() gives the frame, the second
  // reports the end.
  auto frame = runtime.block_on(stream.value().recv());
  ASSERT_TRUE(frame.has_value());  // queued before the close
  EXPECT_FALSE(runtime.block_on(stream.value().recv()).has_value());
  EXPECT_EQ(runtime.block_on(room->get_stats()).error().kind, RoomErrorKind::Closed);
  // A source can still be made after the close, since it belongs to the client; publishing it in
  // the closed room is what fails.
  auto source = rooms.create_audio_source({}, 48000, 1, 0);
  auto published = runtime.block_on(
      room->local_participant().publish_track(LocalTrack{"microphone", source}, {}));
  EXPECT_EQ(published.error().kind, RoomErrorKind::Closed);
  EXPECT_TRUE(runtime.block_on(room->close()).ok());  // again: at once
  // The second close has nothing left to do but is counted all the same.
  EXPECT_EQ(room->close_calls(), 2);
}

TEST_F(FakeRoomTest, ACloseThatNeverCompletesIsCancellable) {
  join();
  auto room = rooms.room(0);
  // The close stays pending, so only the timeout ends the wait. The clock stands at exactly 1500
  // ms afterwards, and the abandoned close has not marked the room closed.
  room->set_close_behavior(FakeRoom::CloseBehavior::Never);
  auto outcome = runtime.block_on(async::with_timeout(1500ms, room->close()));
  EXPECT_FALSE(outcome.has_value());
  EXPECT_EQ(runtime.now(), async::TimePoint{} + 1500ms);
  EXPECT_FALSE(room->closed());
}

TEST_F(FakeRoomTest, DisconnectSendsTheReasonThenEndsTheStream) {
  auto connection = join();
  // Unlike a close from this side, which ends the stream without an event, a disconnect first
  // queues one with its reason.
  rooms.room(0)->disconnect(DisconnectReason::RoomDeleted);
  auto event = next(connection);
  ASSERT_TRUE(event && std::holds_alternative<Disconnected>(*event));
  EXPECT_EQ(std::get<Disconnected>(*event).reason, DisconnectReason::RoomDeleted);
  EXPECT_FALSE(next(connection).has_value());
}

TEST_F(FakeRoomTest, PublicationsAreRecordedWithTheirOptionsAndMuteState) {
  join();
  auto& local = rooms.room(0)->fake_local();
  auto source = rooms.create_audio_source({}, 48000, 1, 0);
  TrackPublishOptions options;
  options.source = TrackSource::Microphone;
  auto published = runtime.block_on(local.publish_track(LocalTrack{"microphone", source}, options));
  ASSERT_TRUE(published.ok());
  published.value()->mute();
  EXPECT_TRUE(published.value()->is_muted());
  ASSERT_EQ(local.published().size(), 1u);
  EXPECT_EQ(local.published()[0].track.name, "microphone");
  EXPECT_EQ(local.published()[0].options.source, TrackSource::Microphone);
  // dtx was not set above, so this pins its default to true.
  EXPECT_TRUE(local.published()[0].options.dtx);
  EXPECT_EQ(local.published()[0].publication->mute_calls(), std::vector<bool>{true});

  // The refused publication is not recorded, so the count below stays at 1.
  local.fail_next_publish(RoomError{RoomErrorKind::Refused, "not allowed to publish"});
  auto refused = runtime.block_on(local.publish_track(LocalTrack{"soundboard", source}, {}));
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text, "not allowed to publish");
  EXPECT_EQ(local.published().size(), 1u);
}

TEST_F(FakeRoomTest, AudioSourceRefusesFramesThatDoNotFit) {
  auto source = rooms.create_audio_source({}, 48000, 1, 0);
  // 480 samples fit one channel of 480 at 48000 Hz. The other two frames differ from the source in
  // rate or in channel count; two channels of 480 would also need 960 samples.
  std::vector<std::int16_t> samples(480, 1);
  EXPECT_TRUE(runtime.block_on(source->capture_frame(AudioFrameView{samples, 48000, 1, 480})).ok());
  EXPECT_FALSE(
      runtime.block_on(source->capture_frame(AudioFrameView{samples, 44100, 1, 480})).ok());
  EXPECT_FALSE(
      runtime.block_on(source->capture_frame(AudioFrameView{samples, 48000, 2, 480})).ok());
  // After refuse() even a frame that fits fails. Only the first of the four was accepted, so the
  // count is 1.
  rooms.audio_sources()[0]->refuse();
  EXPECT_FALSE(
      runtime.block_on(source->capture_frame(AudioFrameView{samples, 48000, 1, 480})).ok());
  EXPECT_EQ(rooms.audio_sources()[0]->frame_count(), 1u);
}

TEST_F(FakeRoomTest, StatisticsAnswersFollowTheScriptThenTheDefault) {
  join();
  auto room = rooms.room(0);
  // A scripted answer goes before the default, whatever the order they were set in, and serves one
  // call. The failed call counts as well, which makes 2.
  room->script_stats(RoomError{RoomErrorKind::Connection, "reconnecting"});
  room->set_default_stats(SessionStats{{OtherStats{"T", "transport"}}, {}});
  EXPECT_FALSE(runtime.block_on(room->get_stats()).ok());
  auto answer = runtime.block_on(room->get_stats());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(answer.value().publisher.size(), 1u);
  EXPECT_EQ(room->stats_calls(), 2);
}

}  // namespace
}  // namespace morvo::platform::room

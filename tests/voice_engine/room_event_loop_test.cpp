// The room event loop and the remote-track readers on virtual time (TestRuntime), over a fake
// room (stands in for the media server's room) with a recording event sink (stands in for the
// page's onEvent channel) and a fake process-priority backend (stands in for the scheduler).
#include "voice_engine/room_event_loop.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>

#include "async/runtime.h"
#include "audio/recording_event_sink.h"
#include "platform/apm/fake/no_op_audio_processor.h"
#include "platform/priority/fake/fake_process_priority.h"
#include "platform/room/fake/fake_room.h"

namespace morvo::voice_engine {
namespace {

using namespace std::chrono_literals;
namespace room = platform::room;
using nlohmann::json;

// Always 480 samples per channel, whatever the rate, so it is 10 ms only at 48 kHz. A value of
// 8192 comes out of the mixer as 8192 / 32768 = 0.25.
room::AudioFrame frame_of(std::int16_t value, std::uint32_t rate = 48000,
                          std::uint32_t channels = 1) {
  room::AudioFrame frame;
  frame.data.assign(480 * channels, value);
  frame.sample_rate_hz = rate;
  frame.channels = channels;
  return frame;
}

// The event loop and the track readers run as tasks that move on when a test calls run_ready() or
// advance(). An emitted event or pushed frame is therefore handled at a point the test chooses,
// and the checks need no waiting.
class RoomEventLoopTest : public ::testing::Test {
 protected:
  // The fake room gets the sending end of the channel and the loop the receiving end, so whatever
  // a test emits arrives in the loop in order. The final run_ready() starts the loop before the
  // test body begins.
  RoomEventLoopTest() {
    auto [sender, receiver] = async::unbounded_channel<room::RoomEvent>();
    fake_room = std::make_shared<room::FakeRoom>("room-1", "me", "Me", std::move(sender));
    session = std::make_shared<VoiceSession>(
        fake_room, events,
        native_mic::EchoPath::create(native_mic::SuppressionMode::kOff, false,
                                     [](const platform::apm::Config&) {
                                       return platform::apm::CreateResult::success(
                                           std::make_unique<platform::apm::NoOpAudioProcessor>());
                                     }),
        std::nullopt, std::nullopt, CallGuard(priority));
    runtime.spawn(room_event_loop(session, std::move(receiver)));
    runtime.run_ready();
  }
  // Sets the flag and runs the tasks once more, so they can finish while the session and the room
  // still exist.
  ~RoomEventLoopTest() override {
    session->stop.set();
    runtime.run_ready();
  }

  std::vector<std::string> types() {
    std::vector<std::string> out;
    for (const auto& e : events->events()) out.push_back(e.at("type").get<std::string>());
    return out;
  }
  // The mixer's next 10 ms step.
  std::array<float, 480> mix() {
    // Each call takes 10 ms out of the tracks' queues. A new track fades in during its first step,
    // so tests that check a level throw one step away and look at the second.
    std::array<float, 480> out{};
    session->mixer->mix_frame(out);
    return out;
  }
  PlaybackMixer& mixer() { return *session->mixer; }

  // Declaration order matters: `priority` is built on `process`, and the session's guard on
  // `priority`. Members are destroyed in reverse, so the session goes first and these two last.
  platform::FakeProcessPriority process;
  CallPriority priority{process};
  std::shared_ptr<audio::RecordingEventSink> events = std::make_shared<audio::RecordingEventSink>();
  async::TestRuntime runtime;
  std::shared_ptr<room::FakeRoom> fake_room;
  SharedVoiceSession session;
};

TEST_F(RoomEventLoopTest, AReconnectSendsTwoStatusEventsAndOneStateAfterTheSecond) {
  fake_room->emit(room::Reconnecting{});
  runtime.run_ready();
  fake_room->emit(room::Reconnected{});
  runtime.run_ready();
  // Reconnecting gives a status alone; the single state belongs to Reconnected.
  ASSERT_EQ(types(), (std::vector<std::string>{"status", "status", "state"}));
  EXPECT_EQ(events->events()[0], (json{{"type", "status"}, {"status", "reconnecting"}}));
  EXPECT_EQ(events->events()[1], (json{{"type", "status"}, {"status", "connected"}}));
}

TEST_F(RoomEventLoopTest, TheServerEndingTheCallSetsStopThenSendsDisconnectedAndNothingMore) {
  fake_room->emit(room::Disconnected{room::DisconnectReason::ServerShutdown});
  // Both events are in the channel before the loop runs, so the loop has to stop reading after the
  // first one. A handled Reconnected would show up as a second event below.
  fake_room->emit(room::Reconnected{});  // queued behind it: never handled
  runtime.run_ready();
  EXPECT_TRUE(session->stop.is_set());
  ASSERT_EQ(events->events().size(), 1u);
  EXPECT_EQ(events->events()[0], (json{{"type", "disconnected"}, {"reason", "ServerShutdown"}}));
}

TEST_F(RoomEventLoopTest, EveryOtherRoomEventIsFollowedByOneState) {
  // Adding the participant makes the room send an event by itself, which accounts for the first of
  // the two states.
  fake_room->add_participant({.identity = "bob", .name = "Bob"});
  runtime.run_ready();
  fake_room->emit(room::ActiveSpeakersChanged{{"bob"}});
  runtime.run_ready();
  EXPECT_EQ(types(), (std::vector<std::string>{"state", "state"}));
}

TEST_F(RoomEventLoopTest, SoundboardTracksPlayAtTheParticipantsVolumeTimesTheSoundVolume) {
  // Both volumes are set before the tracks exist, so the test also shows that they are kept and
  // applied to tracks subscribed later.
  mixer().set_participant_volume("bob", 0.5f);
  mixer().set_sound_volume(0.4f);
  auto mic = fake_room->subscribe_audio("bob", "TR_mic", "microphone");
  auto board = fake_room->subscribe_audio("bob", "TR_sb", "soundboard");
  runtime.run_ready();
  EXPECT_FLOAT_EQ(mixer().track_target_gain("TR_mic").value(), 0.5f);
  // 0.5 for the participant times 0.4 for sounds is 0.2. The microphone above keeps 0.5, since the
  // sound volume does not touch it.
  EXPECT_FLOAT_EQ(mixer().track_target_gain("TR_sb").value(), 0.2f);
  using Opened = std::vector<std::pair<std::uint32_t, std::uint32_t>>;
  // One entry per track: each is opened once, and asked for 48 kHz mono, the only form the readers
  // pass on.
  EXPECT_EQ(mic->opened_streams(), (Opened{{48000, 1}}));
  EXPECT_EQ(board->opened_streams(), (Opened{{48000, 1}}));
  EXPECT_EQ(types(), (std::vector<std::string>{"state", "state"}));
}

TEST_F(RoomEventLoopTest, AVideoTrackChangesNothingInTheMixerAndSendsOneState) {
  auto video =
      std::make_shared<room::FakeRemoteTrack>("TR_v", "camera", room::TrackKind::Video, "bob");
  fake_room->emit(room::TrackSubscribed{video, {"TR_v", "camera", room::TrackKind::Video}, "bob"});
  runtime.run_ready();
  // No value means the mixer does not know the sid, and no opened stream means that no reader was
  // started for it.
  EXPECT_FALSE(mixer().track_target_gain("TR_v").has_value());
  EXPECT_TRUE(video->opened_streams().empty());
  EXPECT_EQ(types(), (std::vector<std::string>{"state"}));
}

TEST_F(RoomEventLoopTest, ATrackWhoseSoundCannotBeOpenedIsSaidAndLeftOutOfTheMixer) {
  auto first = fake_room->subscribe_audio("bob", "TR_1", "microphone");
  runtime.run_ready();
  // Makes sure the first subscription was in the mixer; otherwise its absence further down would
  // prove nothing.
  ASSERT_TRUE(mixer().track_target_gain("TR_1").has_value());
  // Subscribed again under the same sid, and this time the engine cannot convert it.
  auto broken =
      std::make_shared<room::FakeRemoteTrack>("TR_1", "microphone", room::TrackKind::Audio, "bob");
  broken->fail_opens("no decoder");
  ::testing::internal::CaptureStderr();
  fake_room->emit(
      room::TrackSubscribed{broken, {"TR_1", "microphone", room::TrackKind::Audio}, "bob"});
  runtime.run_ready();
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(said, std::string(kTrackOpenFailedPrefix) + "TR_1 (microphone of bob): no decoder\n");
  // The failed subscription has also removed the earlier one's entry, since both share the sid.
  EXPECT_FALSE(mixer().track_target_gain("TR_1").has_value());
  first->push_frame(frame_of(8192));  // the replaced subscription's frames go nowhere
  runtime.run_ready();
  mix();
  EXPECT_EQ(mixer().mixing_tracks(), 0u);
  // The failed subscription is still followed by its state, like the one that worked.
  EXPECT_EQ(types(), (std::vector<std::string>{"state", "state"}));
}

TEST_F(RoomEventLoopTest, ReadersQueueFramesAndMeasureTheLongestDeliveryGap) {
  auto track = fake_room->subscribe_audio("bob", "TR_1", "microphone");
  runtime.run_ready();
  for (int k = 0; k < 3; ++k) {
    track->push_frame(frame_of(8192));
    // The reader takes the frame before time moves on, so the three frames arrive at 0, 10 and 20
    // ms.
    runtime.run_ready();
    runtime.advance(10ms);
  }
  // Two gaps of 10 ms, counted in microseconds. The clock stands at 30 ms now, but the time since
  // the last frame is not a gap until another one arrives.
  EXPECT_EQ(mixer().counters().longest_delivery_gap_us.load(), 10000u);
  // 30 + 240 = 270 ms, and the last frame came at 20 ms, so the next one closes a gap of 250 ms.
  runtime.advance(240ms);
  track->push_frame(frame_of(8192));
  runtime.run_ready();
  EXPECT_EQ(mixer().counters().longest_delivery_gap_us.load(), 250000u);
  mix();
  EXPECT_FLOAT_EQ(mix()[10], 0.25f);
}

TEST_F(RoomEventLoopTest, FramesThatAreNotFortyEightKilohertzMonoAreDropped) {
  auto track = fake_room->subscribe_audio("bob", "TR_1", "microphone");
  runtime.run_ready();
  // Each frame is wrong in one respect only: the first has the right channel count, the second the
  // right rate. Both checks are needed to drop them.
  track->push_frame(frame_of(8192, 44100, 1));
  track->push_frame(frame_of(8192, 48000, 2));
  runtime.run_ready();
  mix();
  EXPECT_EQ(mixer().counters().mixed_frames.load(), 0u);
}

TEST_F(RoomEventLoopTest, AnUnsubscribedTrackIsForgottenAndItsReadersEndRemovesNothing) {
  auto track = fake_room->subscribe_audio("bob", "TR_1", "microphone");
  runtime.run_ready();
  // The frame is still queued when the track goes, so the mixer must forget the queued sound along
  // with the track.
  track->push_frame(frame_of(8192));
  runtime.run_ready();
  fake_room->unsubscribe(track);
  runtime.run_ready();
  EXPECT_FALSE(mixer().track_target_gain("TR_1").has_value());
  mix();
  EXPECT_EQ(mixer().mixing_tracks(), 0u);
  // One state for the subscription and one for its end; the reader finishing adds none.
  EXPECT_EQ(types(), (std::vector<std::string>{"state", "state"}));
}

TEST_F(RoomEventLoopTest, TheReaderOfAnEarlierSubscriptionLeavesTheNewOneOfTheSameSidAlone) {
  auto first = fake_room->subscribe_audio("bob", "TR_1", "microphone");
  runtime.run_ready();
  // Subscribed again under the same sid before the first stream has ended.
  auto second =
      std::make_shared<room::FakeRemoteTrack>("TR_1", "microphone", room::TrackKind::Audio, "bob");
  fake_room->emit(
      room::TrackSubscribed{second, {"TR_1", "microphone", room::TrackKind::Audio}, "bob"});
  runtime.run_ready();
  first->push_frame(frame_of(1000));  // the stale reader's frame goes nowhere
  first->end_streams();               // its reader ends now
  runtime.run_ready();
  // Fails if the old reader, on ending, removes the track by sid alone, since the new subscription
  // has the same one.
  ASSERT_TRUE(mixer().track_target_gain("TR_1").has_value());
  // Two frames for two mix steps: the first is spent on the fade-in, the second gives the steady
  // level.
  second->push_frame(frame_of(8192));
  second->push_frame(frame_of(8192));
  runtime.run_ready();
  mix();
  // Exactly 8192 / 32768. The stale frame of 1000, had it been mixed in, would have added about
  // 0.03.
  EXPECT_FLOAT_EQ(mix()[10], 0.25f);
  EXPECT_EQ(mixer().mixing_tracks(), 1u);
}

TEST_F(RoomEventLoopTest, TheLoopEndsSilentlyWhenTheEventStreamEnds) {
  session->stop.set();
  async::TestRuntime& rt = runtime;
  // The lambda is kept in a variable because its captures live in the closure, not in the
  // coroutine. It has to outlive the task that block_on() runs.
  auto closed = [&]() -> async::Task<void> { (void)co_await fake_room->close(); };
  rt.block_on(closed());
  // block_on() waits for the close itself; this run gives the loop its turn to see that the stream
  // has ended.
  rt.run_ready();
  EXPECT_TRUE(events->events().empty());
}

}  // namespace
}  // namespace morvo::voice_engine

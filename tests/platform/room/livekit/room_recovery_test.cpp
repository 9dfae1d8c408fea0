// A room that loses its connection and gets it back, between two of our clients on the media
// server stand-in: a server leave asking for a resume and a ping time-out both end in a resumed
// call that still carries audio (never in Disconnected), a mute or unmute made while the socket
// is down holds once the session is back, a publish under way when the server asks for a full
// rejoin completes on the new session, one whose answer a lost socket took completes on the
// resumed one, and rapid mutes while the connection is dropped and
// restored again and again (resumes and full rejoins, so the peer connections change state,
// gain and lose tracks and trickle candidates) never hang a caller.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "async/oneshot.h"
#include "async/runtime.h"
#include "async/spawn.h"
#include "async/time.h"
#include "livekit/next_event.h"
#include "livekit/play_tone.h"
#include "livekit/standin.h"
#include "platform/room/livekit/livekit_room.h"

namespace morvo::platform::room::livekit {
namespace {

using namespace std::chrono_literals;

using test::next_event;
using test::play_tone;

// Whether a 48 kHz mono frame is well above silence and, when `pitch_hz` is set, a tone at that
// pitch: most of its energy lies there (a Goertzel filter gives about 1 for the tone, under 0.01
// for one a fifth away).
bool loud(const std::vector<std::int16_t>& data, double pitch_hz) {
  if (!std::any_of(data.begin(), data.end(), [](std::int16_t v) { return v > 1000; })) return false;
  if (pitch_hz <= 0) return true;
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * pitch_hz / 48000);
  double s1 = 0;
  double s2 = 0;
  double energy = 0;
  for (const std::int16_t v : data) {
    const double s0 = v + coefficient * s1 - s2;
    s2 = s1;
    s1 = s0;
    energy += static_cast<double>(v) * v;
  }
  const double at_pitch = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
  return 2 * at_pitch / (static_cast<double>(data.size()) * energy) > 0.5;
}

// Whether the tone is heard on `track` within `limit`: a frame well above silence, or with
// `pitch_hz` set a tone at that pitch for 50 ms on end. The engine takes a mute on a thread of
// its own a moment after the call (which never waits) and fades out the first frame it silences,
// so the frames made just after a mute may still go out; a mute that fails lets the tone go on.
async::Task<bool> hears_tone(std::shared_ptr<RemoteTrack> track, async::Duration limit,
                             double pitch_hz = 0) {
  auto stream = track->open_audio_stream(48000, 1);
  if (!stream.ok()) co_return false;
  const int frames_on_end = pitch_hz > 0 ? 5 : 1;
  auto listen = [pitch_hz,
                 frames_on_end](async::Receiver<AudioFrame>& frames) -> async::Task<bool> {
    int in_a_row = 0;
    while (auto frame = co_await frames.recv()) {
      in_a_row = loud(frame->data, pitch_hz) ? in_a_row + 1 : 0;
      if (in_a_row >= frames_on_end) co_return true;
    }
    co_return false;
  };
  auto heard = co_await async::with_timeout(limit, listen(stream.value()));
  co_return heard&&* heard;
}

// Whether Bob hears, within `limit`, the tone on the track `publication` has now: each full
// rejoin publishes it again under a new id, so subscriptions to its earlier ids are skipped.
async::Task<bool> hears_latest(async::Receiver<RoomEvent>& events,
                               const std::shared_ptr<LocalTrackPublication>& publication,
                               async::Duration limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto subscribed = co_await test::next_event<TrackSubscribed>(events, 1s);
    if (!subscribed || subscribed->publication.sid != publication->sid()) continue;
    const auto left =
        std::chrono::duration_cast<async::Duration>(deadline - std::chrono::steady_clock::now());
    if (co_await hears_tone(subscribed->track, std::max(left, async::Duration(1s)))) co_return true;
  }
  co_return false;
}

// Alice publishes a tone that Bob hears; the test then disturbs Alice's connection.
class RoomRecoveryOnStandIn : public ::testing::Test {
 protected:
  explicit RoomRecoveryOnStandIn(std::vector<std::string> env = {}) : server_(env) {}

  async::Task<void> join_and_publish() {
    auto alice = co_await client_->connect(server_.url(), server_.token("alice", room_), {});
    auto bob = co_await client_->connect(server_.url(), server_.token("bob", room_), {});
    if (!alice.ok() || !bob.ok()) throw std::runtime_error("join failed");
    alice_ = std::move(alice.value());
    bob_ = std::move(bob.value());
    auto source = client_->create_audio_source({}, 48000, 1, 0);
    async::spawn(co_await asio::this_coro::executor, play_tone(source, stop_, tone_hz_));
    // Named arguments: GCC 12 copies an aggregate built in braces inside a co_await
    // expression bytewise.
    LocalTrack track{"microphone", source};
    TrackPublishOptions options{.source = TrackSource::Microphone};
    auto published =
        co_await alice_->room->local_participant().publish_track(std::move(track), options);
    if (!published.ok()) throw std::runtime_error("publish failed: " + published.error().text);
    publication_ = published.value();
  }

  // Joins both, publishes Alice's tone and waits until Bob hears it; yields Bob's track of it,
  // or null (the failure recorded) when he never got one.
  async::Task<std::shared_ptr<RemoteTrack>> join_until_bob_hears_alice() {
    co_await join_and_publish();
    auto subscribed = co_await next_event<TrackSubscribed>(bob_->events, 10s);
    EXPECT_TRUE(subscribed.has_value());
    if (!subscribed) co_return nullptr;
    EXPECT_TRUE(co_await hears_tone(subscribed->track, 10s)) << stand_in_view();
    co_return subscribed->track;
  }

  // What the stand-in forwarded and its connections' states, for a failure's message: tells a
  // tone that never reached the server from one it did not pass on or Bob did not take.
  std::string stand_in_view() { return server_.rooms().dump(); }

  async::Task<void> close_both() {
    stop_ = true;
    (void)co_await alice_->room->close();
    (void)co_await bob_->room->close();
  }

  void control(const std::string& name, nlohmann::json body) {
    body["identity"] = "alice";
    body["room"] = room_;
    server_.control(name, body);
  }

  test::StandIn server_;
  async::Runtime runtime_{{.worker_threads = 3}};
  std::unique_ptr<RoomClient> client_ = create_room_client();
  std::string room_ =
      "room-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::atomic<bool> stop_{false};
  std::atomic<double> tone_hz_{test::kToneHz};  // the pitch of Alice's microphone
  std::optional<Connection> alice_;
  std::optional<Connection> bob_;
  std::shared_ptr<LocalTrackPublication> publication_;
};

// What takes Alice's session away: the server leaves asking for a resume (as when it moves the
// session elsewhere), or stops answering pings.
enum class Loss { ServerLeaveResume, PingTimeout };

void PrintTo(Loss loss, std::ostream* os) {
  *os << (loss == Loss::ServerLeaveResume ? "ServerLeaveResume" : "PingTimeout");
}

class RoomResumes : public RoomRecoveryOnStandIn, public ::testing::WithParamInterface<Loss> {
 protected:
  // Pings every second, lost after three without an answer.
  RoomResumes() : RoomRecoveryOnStandIn({"SFU_PING_INTERVAL_S=1", "SFU_PING_TIMEOUT_S=3"}) {}
};

TEST_P(RoomResumes, TheCallGoesOnWithAudio) {
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    auto track = co_await join_until_bob_hears_alice();
    if (!track) co_return;

    if (GetParam() == Loss::ServerLeaveResume) {
      control("leave", {{"reason", "MIGRATION"}, {"action", "RESUME"}});
    } else {
      control("ignore-pings", {{"on", true}});
    }
    EXPECT_TRUE(co_await next_event<Reconnecting>(alice_->events, 10s));
    if (GetParam() == Loss::PingTimeout) control("ignore-pings", {{"on", false}});
    // Reconnected, and nothing after it says the call ended.
    bool reconnected = false;
    bool disconnected = false;
    auto watch = [&](async::Receiver<RoomEvent>& events) -> async::Task<void> {
      while (auto event = co_await events.recv()) {
        if (std::holds_alternative<Reconnected>(*event)) reconnected = true;
        if (std::holds_alternative<Disconnected>(*event)) disconnected = true;
      }
    };
    (void)co_await async::with_timeout(10s, watch(alice_->events));
    EXPECT_TRUE(reconnected);
    EXPECT_FALSE(disconnected);
    // The same session: Bob never saw Alice go, her audio still reaches him, and a mute sent on
    // the new socket arrives.
    EXPECT_EQ(bob_->room->remote_participants().size(), 1u);
    EXPECT_TRUE(co_await hears_tone(track, 10s));
    publication_->mute();
    auto muted = co_await next_event<TrackMuted>(bob_->events, 10s);
    EXPECT_TRUE(muted && muted->participant_identity == "alice");
    co_await close_both();
  }());
}

INSTANTIATE_TEST_SUITE_P(Losses, RoomResumes,
                         ::testing::Values(Loss::ServerLeaveResume, Loss::PingTimeout),
                         [](const ::testing::TestParamInfo<Loss>& p) {
                           return p.param == Loss::ServerLeaveResume ? "ServerLeaveResume"
                                                                     : "PingTimeout";
                         });

// Alice's connections break (the server's side of each DTLS session sends a fatal alert) while
// her signalling socket stays up: nothing mends a failed connection, so the room rejoins with
// new ones and publishes again, and Bob hears her tone on the new track.
TEST_F(RoomRecoveryOnStandIn, FailedConnectionsAreReplacedByAFullRejoin) {
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    if (!co_await join_until_bob_hears_alice()) co_return;
    control("fail-media", {});
    EXPECT_TRUE(co_await next_event<Reconnecting>(alice_->events, 10s));
    EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 15s));
    EXPECT_TRUE(co_await hears_latest(bob_->events, publication_, 15s));
    co_await close_both();
  }());
}

using RoomMuteOffline = RoomRecoveryOnStandIn;

// A mute or an unmute made while Alice's socket is down (the server refuses her first attempts
// to come back, so the outage lasts over a second) goes out once the session is resumed: Bob
// sees the change, and hears nothing while she is muted and her tone again once she is not.
// Her tone changes pitch as she mutes, and only the new pitch counts: what she sent before the
// mute may still be on its way when Bob learns of it, over a second later (on a loaded machine
// the stand-in's forwarding and Bob's jitter buffer can hold that much), and is no fault.
TEST_F(RoomMuteOffline, AChangeMadeWhileTheSocketIsDownHoldsOnceItIsBack) {
  constexpr double kMutedPitchHz = 660;
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    auto track = co_await join_until_bob_hears_alice();
    if (!track) co_return;

    for (const bool mute : {true, false}) {
      // No SCOPED_TRACE: its scope would cross awaits, which may resume on another thread.
      const char* phase = mute ? "muted while down" : "unmuted while down";
      control("refuse", {{"count", 2}, {"status", 503}, {"message", "busy"}});
      control("drop-socket", {});
      EXPECT_TRUE(co_await next_event<Reconnecting>(alice_->events, 10s)) << phase;
      if (mute) {
        publication_->mute();
        tone_hz_ = kMutedPitchHz;  // what she makes from here on is what counts
      } else {
        publication_->unmute();
      }
      EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 15s)) << phase;
      if (mute) {
        auto muted = co_await next_event<TrackMuted>(bob_->events, 10s);
        EXPECT_TRUE(muted && muted->participant_identity == "alice") << phase;
        EXPECT_FALSE(co_await hears_tone(track, 1500ms, kMutedPitchHz)) << phase;
      } else {
        auto unmuted = co_await next_event<TrackUnmuted>(bob_->events, 10s);
        EXPECT_TRUE(unmuted && unmuted->participant_identity == "alice") << phase;
        EXPECT_TRUE(co_await hears_tone(track, 10s)) << phase << " " << stand_in_view();
      }
    }
    co_await close_both();
  }());
}

using PublishResult = RoomResult<std::shared_ptr<LocalTrackPublication>>;

class RoomRejoinRepublish : public RoomRecoveryOnStandIn {
 protected:
  // Whether the stand-in has taken `count` requests of Alice's current session and kept their
  // answers from her (the faults ignore-add-track and ignore-offers), within 10 s.
  async::Task<bool> answers_lost(int count) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& room : server_.rooms()) {
        if (room.value("name", "") != room_) continue;
        for (const auto& participant : room.value("participants", nlohmann::json::array())) {
          if (participant.value("identity", "") == "alice" &&
              participant.value("answersLost", 0) >= count)
            co_return true;
        }
      }
      co_await async::sleep_for(50ms);
    }
    co_return false;
  }

  // Starts publishing a soundboard track of Alice's (a tone, like her microphone) while the
  // stand-in takes her requests of the kind `fault` names (ignore-add-track, ignore-offers)
  // but keeps their answers from her, and waits until one answer is lost. The publish's result
  // arrives on the returned receiver.
  async::Task<async::OneshotReceiver<PublishResult>> publish_held_soundboard(
      std::string fault = "ignore-add-track") {
    auto executor = co_await asio::this_coro::executor;
    auto tone = client_->create_audio_source({}, 48000, 1, 0);
    async::spawn(executor, play_tone(tone, stop_));
    control(fault, {{"on", true}});
    auto [reply, received] = async::oneshot<PublishResult>();
    async::spawn(
        executor,
        [](std::shared_ptr<Room> room, std::shared_ptr<AudioSource> source,
           async::OneshotSender<PublishResult> result) -> async::Task<void> {
          LocalTrack track{"soundboard", source};
          TrackPublishOptions options;
          result.send(co_await room->local_participant().publish_track(std::move(track), options));
        }(alice_->room, tone, std::move(reply)));
    EXPECT_TRUE(co_await answers_lost(1)) << "the server never got Alice's " << fault;
    co_return std::move(received);
  }

  // That the held publish completes within `limit` of the `event` (a rejoin, a resume) with
  // Alice's soundboard track, and that Bob hears it.
  async::Task<void> expect_soundboard_published(async::OneshotReceiver<PublishResult>& published,
                                                std::chrono::seconds limit, std::string event) {
    auto result = co_await async::with_timeout(limit, published.recv());
    EXPECT_TRUE(result && *result)
        << "the publish did not complete within " << limit.count() << " s of the " << event;
    if (!result || !*result) co_return;
    EXPECT_TRUE((*result)->ok()) << (*result)->error().text;
    if (!(*result)->ok()) co_return;
    const auto soundboard = (*result)->value();
    EXPECT_EQ(soundboard->name(), "soundboard");
    EXPECT_TRUE(co_await hears_latest(bob_->events, soundboard, 5s))
        << "Bob did not hear Alice's soundboard track " << soundboard->sid();
  }
};

// A full rejoin comes while the republish after the one before still waits for the server to
// take Alice's track (the stand-in leaves that request unanswered, as when the answer is lost
// with the session). That answer can never come: the new session's republish goes ahead at
// once, and Bob hears Alice again within a few seconds, not after a 10 s wait.
TEST_F(RoomRejoinRepublish, ARejoinDoesNotWaitForTheAnswerOfTheSessionBefore) {
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    if (!co_await join_until_bob_hears_alice()) co_return;

    control("ignore-add-track", {{"on", true}});
    control("leave", {{"reason", "SERVER_SHUTDOWN"}, {"action", "RECONNECT"}});
    EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 10s));
    co_await async::sleep_for(300ms);  // the republish's request is out and unanswered
    control("ignore-add-track", {{"on", false}});
    control("leave", {{"reason", "SERVER_SHUTDOWN"}, {"action", "RECONNECT"}});
    EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 10s));
    EXPECT_TRUE(co_await hears_latest(bob_->events, publication_, 5s))
        << "Bob did not hear Alice's track " << publication_->sid() << " within 5 s";
    co_await close_both();
  }());
}

// A soundboard track whose add-track the server has not answered when it asks Alice for a full
// rejoin: the rejoin announces it again on the new session, so the publish completes there and
// Bob hears it (it failed at the rejoin before, and only the microphone tried again). With two
// rejoins, the second comes while the first one's announcement is unanswered too: the newer
// rejoin answers the publish.
class RoomRejoinRepublishUnderWay : public RoomRejoinRepublish,
                                    public ::testing::WithParamInterface<int> {};

TEST_P(RoomRejoinRepublishUnderWay, APublishUnderWayGoesOutOnTheNewSession) {
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    if (!co_await join_until_bob_hears_alice()) co_return;
    auto published = co_await publish_held_soundboard();
    for (int rejoin = 1; rejoin <= GetParam(); ++rejoin) {
      if (rejoin == GetParam()) control("ignore-add-track", {{"on", false}});
      control("leave", {{"reason", "SERVER_SHUTDOWN"}, {"action", "RECONNECT"}});
      EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 10s)) << "rejoin " << rejoin;
      if (rejoin < GetParam()) co_await async::sleep_for(300ms);  // its announcements are out
    }
    co_await expect_soundboard_published(published, 10s, "rejoin");
    co_await close_both();
  }());
}

INSTANTIATE_TEST_SUITE_P(Rejoins, RoomRejoinRepublishUnderWay, ::testing::Values(1, 2),
                         [](const ::testing::TestParamInfo<int>& p) {
                           return p.param == 1 ? "OneRejoin" : "ARejoinOvertakesARejoin";
                         });

// The same publish, when the server never takes the track on the new session either and Alice
// closes the room meanwhile: it fails as closed at once, not at a time-out.
TEST_F(RoomRejoinRepublish, APublishUnderWayFailsAsClosedWhenTheRoomClosesFirst) {
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    if (!co_await join_until_bob_hears_alice()) co_return;
    auto published = co_await publish_held_soundboard();
    control("leave", {{"reason", "SERVER_SHUTDOWN"}, {"action", "RECONNECT"}});
    EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 10s));
    co_await async::sleep_for(300ms);  // the rejoin's add-track is out and unanswered
    (void)co_await alice_->room->close();
    auto result = co_await async::with_timeout(2s, published.recv());
    EXPECT_TRUE(result && *result) << "the publish did not end within 2 s of the close";
    if (result && *result) {
      EXPECT_FALSE((*result)->ok());
      if (!(*result)->ok()) {
        EXPECT_EQ((*result)->error().kind, RoomErrorKind::Closed) << (*result)->error().text;
      }
    }
    co_await close_both();
  }());
}

// Which answer the socket the resume replaces took with it: the one to Alice's add-track
// request, or the one to her publisher offer after it.
enum class LostAnswer { AddTrack, Offer };

void PrintTo(LostAnswer lost, std::ostream* os) {
  *os << (lost == LostAnswer::AddTrack ? "AddTrack" : "Offer");
}

class RoomResumeRepublish : public RoomRejoinRepublish,
                            public ::testing::WithParamInterface<LostAnswer> {
 protected:
  std::string fault() const {
    return GetParam() == LostAnswer::AddTrack ? "ignore-add-track" : "ignore-offers";
  }
};

// A resume comes while the republish after a full rejoin waits for the server's answer, which
// went out on the socket the resume replaced (the stand-in keeps it back). A server sends
// nothing lost with a socket again, and answers the same client track id only once: the
// republish asks again on the resumed socket, and Bob hears Alice within a few seconds, not
// after a 10 s wait for the lost answer (her track stayed unpublished until then).
TEST_P(RoomResumeRepublish, ARepublishWaitingWhenTheSocketIsLostGoesOn) {
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    if (!co_await join_until_bob_hears_alice()) co_return;
    control(fault(), {{"on", true}});
    control("leave", {{"reason", "SERVER_SHUTDOWN"}, {"action", "RECONNECT"}});
    EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 10s));
    EXPECT_TRUE(co_await answers_lost(1)) << "the server never got the republish's request";
    control(fault(), {{"on", false}});
    control("drop-socket", {});
    EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 15s));
    EXPECT_TRUE(co_await hears_latest(bob_->events, publication_, 5s))
        << "Bob did not hear Alice's track " << publication_->sid() << " within 5 s";
    co_await close_both();
  }());
}

// The same for a publish call: it completes within a few seconds of the resume (it failed when
// the wait for the lost answer ran out, "the server did not accept the track in time" or "did
// not answer the publisher offer in time"), and Bob hears the track.
TEST_P(RoomResumeRepublish, APublishWaitingWhenTheSocketIsLostCompletes) {
  ASSERT_TRUE(server_.running());
  runtime_.block_on([&]() -> async::Task<void> {
    if (!co_await join_until_bob_hears_alice()) co_return;
    auto published = co_await publish_held_soundboard(fault());
    control(fault(), {{"on", false}});
    control("drop-socket", {});
    EXPECT_TRUE(co_await next_event<Reconnected>(alice_->events, 15s));
    co_await expect_soundboard_published(published, 5s, "resume");
    co_await close_both();
  }());
}

INSTANTIATE_TEST_SUITE_P(LostAnswers, RoomResumeRepublish,
                         ::testing::Values(LostAnswer::AddTrack, LostAnswer::Offer),
                         [](const ::testing::TestParamInfo<LostAnswer>& p) {
                           return p.param == LostAnswer::AddTrack ? "AddTrack" : "Offer";
                         });

using RoomMuteStress = RoomRecoveryOnStandIn;

// Mutes and unmutes as fast as they return, on a plain thread (as the voice engine's command
// workers do), while the connection is dropped and restored: a lost socket (resume and ICE
// restart) and a server leave asking for a rejoin (new peer connections) by turns.
TEST_F(RoomMuteStress, RapidMutesWhileTheConnectionDropsAndComesBack) {
  ASSERT_TRUE(server_.running());
  constexpr int kCycles = 6;
  constexpr auto kStuck = 10s;  // far beyond any mute: a caller stuck this long never returns
  // From the last unmute to Bob hearing Alice: a republish takes well under a second here.
  constexpr auto kHeardAgain = 8s;
  runtime_.block_on(join_and_publish());
  ASSERT_NE(publication_, nullptr);

  std::atomic<bool> muting{true};
  std::atomic<long> mutes{0};
  std::atomic<std::int64_t> call_started_ms{0};  // 0 when no call is in progress
  const auto now_ms = [] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  };
  std::thread muter([&] {
    bool muted = false;
    while (muting) {
      call_started_ms = now_ms();
      muted = !muted;
      if (muted) {
        publication_->mute();
      } else {
        publication_->unmute();
      }
      call_started_ms = 0;
      ++mutes;
      std::this_thread::sleep_for(1ms);
    }
    publication_->unmute();
  });
  // A mute that never returns is the fault under test: joining the thread would hang the
  // test, so it ends the run with what it saw.
  std::atomic<bool> watching{true};
  std::thread watchdog([&] {
    while (watching) {
      const std::int64_t started = call_started_ms;
      if (started != 0 && now_ms() - started > std::chrono::milliseconds(kStuck).count()) {
        std::fprintf(stderr, "a mute has not returned for %lld s: deadlocked\n",
                     static_cast<long long>(std::chrono::seconds(kStuck).count()));
        std::fflush(stderr);
        std::_Exit(1);
      }
      std::this_thread::sleep_for(100ms);
    }
  });

  int reconnected = 0;
  runtime_.block_on([&]() -> async::Task<void> {
    for (int cycle = 0; cycle < kCycles; ++cycle) {
      if (cycle % 2 == 0) {
        control("drop-socket", {});
      } else {
        control("leave", {{"reason", "SERVER_SHUTDOWN"}, {"action", "RECONNECT"}});
      }
      if (co_await next_event<Reconnected>(alice_->events, 30s)) ++reconnected;
      co_await async::sleep_for(500ms);  // mutes go on over the renegotiation that follows
    }
  }());
  muting = false;
  muter.join();
  watching = false;
  watchdog.join();
  std::printf("%ld mutes over %d reconnects\n", mutes.load(), reconnected);
  EXPECT_EQ(reconnected, kCycles);
  EXPECT_GT(mutes.load(), kCycles);

  // The last change was an unmute: Bob hears Alice on the track of her latest session. Each
  // rejoin made her publish it again under a new id, so earlier subscriptions are skipped.
  runtime_.block_on([&]() -> async::Task<void> {
    EXPECT_TRUE(co_await hears_latest(bob_->events, publication_, kHeardAgain))
        << "Bob did not hear Alice's track " << publication_->sid() << " within "
        << std::chrono::seconds(kHeardAgain).count() << " s of the last unmute";
  }());

  // The room still answers: a mute after it all reaches Bob.
  runtime_.block_on([&]() -> async::Task<void> {
    publication_->mute();
    auto muted = co_await next_event<TrackMuted>(bob_->events, 10s);
    EXPECT_TRUE(muted && muted->participant_identity == "alice");
    co_await close_both();
  }());
}

}  // namespace
}  // namespace morvo::platform::room::livekit

/*
 * Checks the "state" event that lists who is in a call, and that the sink carrying events to the
 * page survives a broken channel. The fixture joins a scripted room, then each test changes the
 * room or the local microphone cell, calls emit() and compares the newest state event on channel
 * 1. The local participant comes first in the list and the remote ones follow, so the tests
 * address entries by index.
 */
#include "voice_engine/participants_state.h"

#include <atomic>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "voice_engine/channel_event_sink.h"
#include "voice_fixture.h"

namespace morvo::voice_engine::testing {
namespace {

using platform::room::RemoteParticipantInfo;
using platform::room::TrackKind;
using platform::room::TrackPublicationInfo;
using platform::room::TrackSource;

class ParticipantsState : public VoiceFixture {
 protected:
  void SetUp() override {
    // Must come before connect(), which takes the local identity and name from this script. The
    // expectations for entry 0 rely on "me" and "Me".
    rooms.script_connect({.local_identity = "me", .local_name = "Me"});
    auto joining = connect();
    run_until([&] { return joining.answered(); });
    ASSERT_TRUE(joining.answer().ok);
    call_ = session();
  }
  // Lets go of the session while the runtime and rooms of the fixture still exist.
  void TearDown() override { call_.reset(); }

  Json emit() {
    runtime.block_on(emit_participants_state(call_));
    auto states = channels->get(1)->of_type("state");
    // Joining has already sent one state event, so the newest is the one wanted. A null Json
    // stands for none at all.
    return states.empty() ? Json() : states.back();
  }

  void publish_mic(bool muted) {
    // The session and flag are passed as parameters, which are copied into the coroutine frame.
    // Captures would live in the temporary lambda object instead. The cell is written under its
    // async lock, and its first member can stay null because these tests need just the shared
    // muted flag.
    runtime.block_on([](SharedVoiceSession s, bool m) -> async::Task<void> {
      auto cell = co_await s->mic.lock();
      *cell = MicPublication{nullptr, std::make_shared<std::atomic<bool>>(m)};
    }(call_, muted));
  }

  SharedVoiceSession call_;
};

TEST_F(ParticipantsState, AloneTheListHoldsExactlyTheLocalParticipant) {
  // The connect itself sent the first one.
  ASSERT_EQ(channels->get(1)->of_type("state").size(), 1u);
  // Compares the whole object, so an extra or missing field fails too. With no attributes the
  // field must be an empty object, not null.
  EXPECT_EQ(emit(), (Json{{"type", "state"},
                          {"participants",
                           {{{"id", "me"},
                             {"name", "Me"},
                             {"isLocal", true},
                             {"micEnabled", false},
                             {"speaking", false},
                             {"attributes", Json::object()}}}}}));
}

struct RemoteCase {
  const char* name;
  std::vector<TrackPublicationInfo> tracks;
  // The expected result, not an input to the room.
  bool mic_enabled;
};

void PrintTo(const RemoteCase& c, std::ostream* os) { *os << c.name; }

class RemoteMic : public ParticipantsState, public ::testing::WithParamInterface<RemoteCase> {};

TEST_P(RemoteMic, IsEnabledOnlyForAnUnmutedMicrophoneTrack) {
  // Speaking is true in each case, even with no tracks, which shows that it is taken from the
  // participant and not worked out from the microphone. The attributes must come through
  // unchanged.
  rooms.room(0)->add_participant(
      RemoteParticipantInfo{"bob", "Bob", true, {{"silenced", "0"}}, GetParam().tracks});
  const Json state = emit();
  ASSERT_EQ(state["participants"].size(), 2u);
  EXPECT_EQ(state["participants"][1], (Json{{"id", "bob"},
                                            {"name", "Bob"},
                                            {"isLocal", false},
                                            {"micEnabled", GetParam().mic_enabled},
                                            {"speaking", true},
                                            {"attributes", {{"silenced", "0"}}}}));
}

// The source decides, not the kind: the soundboard track is unmuted audio and still doesn't count.
// With two microphone tracks, one unmuted track is enough, so a muted one listed first must not
// end the search.
INSTANTIATE_TEST_SUITE_P(
    Cases, RemoteMic,
    ::testing::Values(
        RemoteCase{"no_tracks", {}, false},
        RemoteCase{"microphone",
                   {{"TR_1", "microphone", TrackKind::Audio, TrackSource::Microphone, false}},
                   true},
        RemoteCase{"muted_microphone",
                   {{"TR_1", "microphone", TrackKind::Audio, TrackSource::Microphone, true}},
                   false},
        RemoteCase{"soundboard_only",
                   {{"TR_2", "soundboard", TrackKind::Audio, TrackSource::Unknown, false}},
                   false},
        RemoteCase{"muted_and_unmuted",
                   {{"TR_1", "microphone", TrackKind::Audio, TrackSource::Microphone, true},
                    {"TR_3", "microphone", TrackKind::Audio, TrackSource::Microphone, false}},
                   true}),
    [](const ::testing::TestParamInfo<RemoteCase>& p) { return std::string(p.param.name); });

TEST_F(ParticipantsState, RemotesFollowTheLocalParticipantInTheRoomsOrder) {
  // Carol is added before Alice so that a list sorted by id or name would fail.
  rooms.room(0)->add_participant({"carol", "Carol", false, {}, {}});
  rooms.room(0)->add_participant({"alice", "Alice", false, {}, {}});
  const Json state = emit();
  ASSERT_EQ(state["participants"].size(), 3u);
  EXPECT_EQ(state["participants"][0]["id"], "me");
  EXPECT_EQ(state["participants"][1]["id"], "carol");
  EXPECT_EQ(state["participants"][2]["id"], "alice");
}

struct LocalMicCase {
  const char* name;
  bool published;
  bool muted;
  bool mic_enabled;
};

void PrintTo(const LocalMicCase& c, std::ostream* os) { *os << c.name; }

class LocalMic : public ParticipantsState, public ::testing::WithParamInterface<LocalMicCase> {};

TEST_P(LocalMic, FollowsThePublicationAndItsMutedFlag) {
  // Without a publication the cell stays as joining left it, which must read as a disabled
  // microphone.
  if (GetParam().published) publish_mic(GetParam().muted);
  rooms.room(0)->fake_local().set_speaking(true);
  // Copies the entry out, since the Json returned by emit() is a temporary that ends with this
  // statement.
  const Json local = emit()["participants"][0];
  EXPECT_EQ(local["micEnabled"], GetParam().mic_enabled);
  EXPECT_EQ(local["speaking"], true);
}

INSTANTIATE_TEST_SUITE_P(Cases, LocalMic,
                         ::testing::Values(LocalMicCase{"not_published", false, false, false},
                                           LocalMicCase{"published_muted", true, true, false},
                                           LocalMicCase{"published_live", true, false, true}),
                         [](const ::testing::TestParamInfo<LocalMicCase>& p) {
                           return std::string(p.param.name);
                         });

// The page closed its channel: events are dropped and the call goes on.
TEST(ChannelEventSinkTest, AFailingChannelIsSwallowed) {
  // Needs no call or runtime: the sink is given a channel whose send throws on each event, and the
  // exception must not reach the caller.
  struct Broken final : bridge::Channel {
    void send(Json) override { throw std::runtime_error("page gone"); }
    void send_bytes(bridge::Bytes) override {}
  };
  ChannelEventSink sink(std::make_shared<Broken>());
  EXPECT_NO_THROW(sink.send({{"type", "state"}}));
}

}  // namespace
}  // namespace morvo::voice_engine::testing

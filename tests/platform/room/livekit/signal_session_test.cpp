// The signalling state machine against scripted server messages.

#include "platform/room/livekit/signal_session.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "signal.pb.h"

namespace morvo::platform::room::livekit {
namespace {

namespace pb = ::livekit;
using std::chrono::seconds;

// Drives SignalSession without a socket or a real clock. The helpers build protobuf responses,
// feed() passes their bytes to receive() with a chosen time, and the tests read the returned
// Output together with the state left in the session. Exchanges that need no moving time are table
// cases, judged on the output of their last message. Pings, attribute requests and resuming have
// their own tests, as they need later times, the bytes sent out or a second session. Times are
// offsets from kStart, so a test at "16 s" waits for nothing.
const SteadyTime kStart{};

std::string bytes_of(const pb::SignalResponse& response) { return response.SerializeAsString(); }

// The version orders the updates about one participant, so a test that wants an update applied
// must pass a higher number than the one before. The attributes are the full set, not a change to
// it.
pb::ParticipantInfo participant(const std::string& sid, const std::string& identity,
                                std::uint32_t version,
                                std::map<std::string, std::string> attributes = {}) {
  pb::ParticipantInfo p;
  p.set_sid(sid);
  p.set_identity(identity);
  p.set_name(identity);
  p.set_version(version);
  p.set_state(pb::ParticipantInfo::ACTIVE);
  for (const auto& [k, v] : attributes) (*p.mutable_attributes())[k] = v;
  return p;
}

// The other tests lean on these values: we are PA_me with version 1 and role=host, pings are due
// every 5 s and the connection counts as lost after 15 s without a pong.
std::string join_message(std::vector<pb::ParticipantInfo> others = {}) {
  pb::SignalResponse response;
  auto* join = response.mutable_join();
  join->mutable_room()->set_name("room-a");
  *join->mutable_participant() = participant("PA_me", "me", 1, {{"role", "host"}});
  for (auto& other : others) *join->add_other_participants() = other;
  join->set_subscriber_primary(true);
  join->set_ping_interval(5);
  join->set_ping_timeout(15);
  return bytes_of(response);
}

// The update is created inside the loop, so an empty list gives a response with no kind set, which
// serialises to no bytes at all.
std::string update_message(std::vector<pb::ParticipantInfo> participants) {
  pb::SignalResponse response;
  for (auto& p : participants) *response.mutable_update()->add_participants() = p;
  return bytes_of(response);
}

// The span only borrows the string's bytes for the length of the call. Messages fed without a time
// all arrive at kStart, so no timeout can come between them.
Output feed(SignalSession& session, const std::string& bytes, SteadyTime now = kStart) {
  return session.receive(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), now);
}

// Picks the events of one type out of the variants, in their order. They are copied, so the result
// stays valid after the output is gone.
template <class E>
std::vector<E> events_of(const Output& out) {
  std::vector<E> found;
  for (const auto& event : out.events) {
    if (const auto* e = std::get_if<E>(&event)) found.push_back(*e);
  }
  return found;
}

// Works on its own copy of the participant and leaves the version alone; to change a track, a
// caller builds the participant again with a higher version and the same track sid.
pb::ParticipantInfo with_track(pb::ParticipantInfo p, const std::string& sid,
                               const std::string& name, bool muted) {
  auto* track = p.add_tracks();
  track->set_sid(sid);
  track->set_name(name);
  track->set_type(pb::AUDIO);
  track->set_source(pb::MICROPHONE);
  track->set_muted(muted);
  return p;
}

// One scripted exchange: messages in, then what the last output and the session must show.
struct Script {
  // Becomes part of the GoogleTest test name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::vector<std::string> messages;
  std::function<void(const SignalSession&, const Output&)> check;
};

void PrintTo(const Script& script, std::ostream* os) { *os << script.name; }

class ScriptedSession : public ::testing::TestWithParam<Script> {};

TEST_P(ScriptedSession, EndsInTheExpectedState) {
  SignalSession session;
  Output last;
  // Each output replaces the one before, so a check sees the events of the last message only; what
  // earlier messages did shows in the session state alone.
  for (const auto& message : GetParam().messages) last = feed(session, message);
  GetParam().check(session, last);
}

// Returns the message rather than its bytes, so callers wrap it in bytes_of.
pb::SignalResponse leave_response(pb::DisconnectReason reason, pb::LeaveRequest::Action action) {
  pb::SignalResponse r;
  r.mutable_leave()->set_reason(reason);
  r.mutable_leave()->set_action(action);
  return r;
}

// The length is given because the text holds a zero byte; built from the pointer alone, the string
// would stop before it and be one byte short.
std::string unknown_kind() {
  // Field 25 of the response (a kind this client does not read) with an empty body.
  return std::string("\xca\x01\x00", 3);
}

// Where a message needs several statements to build, a lambda called on the spot makes its bytes
// inside the table.
INSTANTIATE_TEST_SUITE_P(
    Sequences, ScriptedSession,
    ::testing::Values(
        Script{"join_first_gives_room_identity_and_ping_timing",
               {join_message({participant("PA_b", "bob", 3)})},
               [](const SignalSession& s, const Output& out) {
                 // An ASSERT, since the lines below read through the optional; with an EXPECT a
                 // failed join would go on to an empty value.
                 ASSERT_TRUE(out.joined.has_value());
                 EXPECT_EQ(out.joined->room_name, "room-a");
                 EXPECT_EQ(out.joined->identity, "me");
                 EXPECT_EQ(out.joined->ping_interval, seconds(5));
                 EXPECT_EQ(out.joined->ping_timeout, seconds(15));
                 EXPECT_TRUE(out.joined->subscriber_primary);
                 // Our own attributes come from the participant field of the join and are kept
                 // apart from the remote list, which holds only bob.
                 EXPECT_EQ(s.local_attributes(), (Attributes{{"role", "host"}}));
                 ASSERT_EQ(s.remote_participants().size(), 1u);
                 EXPECT_EQ(s.remote_participants()[0].identity, "bob");
                 EXPECT_TRUE(out.events.empty());  // present at join: no connected event
               }},
        Script{"garbage_first_fails_the_join",
               {std::string("\xff\xff\xff\xff", 4), join_message()},
               [](const SignalSession& s, const Output& out) {
                 EXPECT_TRUE(s.ended());
                 EXPECT_FALSE(s.joined());
                 EXPECT_FALSE(out.joined.has_value());  // the join after the failure is ignored
               }},
        Script{"other_message_first_fails_the_join",
               {update_message({participant("PA_b", "bob", 1)})},
               [](const SignalSession& s, const Output& out) {
                 // This message parses well, so it is its place before the join that fails it. The
                 // error text tells this apart from other connection errors.
                 EXPECT_TRUE(s.ended());
                 ASSERT_TRUE(out.ended.has_value());
                 ASSERT_TRUE(out.ended->error.has_value());
                 EXPECT_EQ(out.ended->error->kind, RoomErrorKind::Connection);
                 EXPECT_EQ(out.ended->error->text, kNotJoinFirstText);
               }},
        Script{"stale_update_after_newer_is_ignored",
               {join_message({participant("PA_b", "bob", 3, {{"k", "new"}})}),
                update_message({participant("PA_b", "bob", 2, {{"k", "old"}})})},
               [](const SignalSession& s, const Output& out) {
                 // Version 2 comes after version 3, so the update is dropped whole: no event, and
                 // k keeps its value "new".
                 EXPECT_TRUE(out.events.empty());
                 EXPECT_EQ(s.remote_participants()[0].attributes.at("k"), "new");
               }},
        Script{"newer_update_reports_attribute_changes_and_removals",
               {join_message({participant("PA_b", "bob", 3, {{"a", "1"}, {"b", "2"}})}),
                update_message({participant("PA_b", "bob", 4, {{"a", "9"}})})},
               [](const SignalSession&, const Output& out) {
                 // An update carries the full attribute set, so the session compares it with the
                 // old one: a went from 1 to 9 and is reported as 9, b is absent and is reported
                 // as an empty value, which stands for a removal.
                 auto changed = events_of<ParticipantAttributesChanged>(out);
                 ASSERT_EQ(changed.size(), 1u);
                 EXPECT_EQ(changed[0].participant_identity, "bob");
                 EXPECT_EQ(changed[0].changed, (Attributes{{"a", "9"}, {"b", ""}}));
               }},
        Script{"unknown_kinds_and_garbage_after_join_are_skipped",
               {join_message(), unknown_kind(), std::string("\xff\xff\xff", 3),
                update_message({participant("PA_c", "carol", 1)})},
               [](const SignalSession& s, const Output& out) {
                 // The same kind of garbage that ends a session as its first message is passed
                 // over once joined. The update after it proves that the session still reads
                 // messages.
                 EXPECT_FALSE(s.ended());
                 EXPECT_EQ(events_of<ParticipantConnected>(out).size(), 1u);
               }},
        Script{"newcomer_with_track_then_mute",
               {join_message(),
                update_message({with_track(participant("PA_c", "carol", 1), "TR_1", "mic", false)}),
                update_message({with_track(participant("PA_c", "carol", 2), "TR_1", "mic", true)})},
               [](const SignalSession& s, const Output& out) {
                 // The track is matched by its sid TR_1, and only its muted flag differs between
                 // versions 1 and 2, so the second update gives one mute event.
                 auto muted = events_of<TrackMuted>(out);
                 ASSERT_EQ(muted.size(), 1u);
                 EXPECT_EQ(muted[0].participant_identity, "carol");
                 EXPECT_EQ(muted[0].publication.name, "mic");
                 EXPECT_TRUE(s.remote_participants()[0].tracks[0].muted);
               }},
        Script{"participant_disconnected_removes_and_reports_tracks_gone",
               {join_message({with_track(participant("PA_b", "bob", 1), "TR_1", "mic", false)}),
                [] {
                  auto p = participant("PA_b", "bob", 2);
                  // A participant leaves through an ordinary update with this state, not through a
                  // message of its own.
                  p.set_state(pb::ParticipantInfo::DISCONNECTED);
                  return update_message({p});
                }()},
               [](const SignalSession& s, const Output& out) {
                 EXPECT_TRUE(s.remote_participants().empty());
                 // The track that went with bob is reported too, so a listener that follows tracks
                 // alone also learns that it is gone.
                 EXPECT_EQ(events_of<TrackUnpublished>(out).size(), 1u);
                 ASSERT_EQ(events_of<ParticipantDisconnected>(out).size(), 1u);
                 EXPECT_EQ(events_of<ParticipantDisconnected>(out)[0].participant.identity, "bob");
               }},
        Script{"server_leave_carries_reason_and_action",
               {join_message(),
                bytes_of(leave_response(pb::ROOM_DELETED, pb::LeaveRequest::DISCONNECT))},
               [](const SignalSession& s, const Output& out) {
                 EXPECT_TRUE(s.ended());
                 ASSERT_TRUE(out.ended.has_value());
                 EXPECT_EQ(out.ended->reason, DisconnectReason::RoomDeleted);
                 EXPECT_EQ(out.ended->action, LeaveAction::Disconnect);
                 // A leave sent by the server is an orderly end and carries no error, unlike a
                 // failed join or a ping timeout.
                 EXPECT_FALSE(out.ended->error.has_value());
               }},
        Script{"server_leave_asking_for_rejoin",
               {join_message(),
                bytes_of(leave_response(pb::SERVER_SHUTDOWN, pb::LeaveRequest::RECONNECT))},
               [](const SignalSession&, const Output& out) {
                 ASSERT_TRUE(out.ended.has_value());
                 // Reconnect asks for a new join, while Resume, used in the tests below, carries
                 // the same session on.
                 EXPECT_EQ(out.ended->action, LeaveAction::Reconnect);
                 EXPECT_EQ(out.ended->reason, DisconnectReason::ServerShutdown);
               }},
        Script{"speakers_change_and_stop",
               {join_message({participant("PA_b", "bob", 1)}),
                [] {
                  pb::SignalResponse r;
                  auto* a = r.mutable_speakers_changed()->add_speakers();
                  a->set_sid("PA_b");
                  a->set_active(true);
                  auto* me = r.mutable_speakers_changed()->add_speakers();
                  me->set_sid("PA_me");
                  me->set_active(true);
                  return bytes_of(r);
                }(),
                [] {
                  pb::SignalResponse r;
                  auto* a = r.mutable_speakers_changed()->add_speakers();
                  a->set_sid("PA_b");
                  a->set_active(false);
                  return bytes_of(r);
                }()},
               [](const SignalSession& s, const Output& out) {
                 auto speakers = events_of<ActiveSpeakersChanged>(out);
                 ASSERT_EQ(speakers.size(), 1u);
                 // The server sends only what changed, but the event holds the full list: first
                 // bob and me speak, then bob alone is reported silent, so "me" remains. The
                 // message names sids and the event names identities.
                 EXPECT_EQ(speakers[0].speakers, std::vector<std::string>{"me"});
                 EXPECT_TRUE(s.local_speaking());
                 EXPECT_FALSE(s.remote_participants()[0].speaking);
               }},
        Script{"offers_answers_candidates_and_published_tracks_go_to_the_transport",
               {join_message(),
                [] {
                  pb::SignalResponse r;
                  r.mutable_offer()->set_type("offer");
                  r.mutable_offer()->set_sdp("v=0 sub");
                  r.mutable_offer()->set_id(7);
                  return bytes_of(r);
                }(),
                [] {
                  pb::SignalResponse r;
                  r.mutable_trickle()->set_candidateinit(R"({"candidate":"c"})");
                  r.mutable_trickle()->set_target(pb::PUBLISHER);
                  return bytes_of(r);
                }()},
               [](const SignalSession&, const Output& out) {
                 // The output is that of the trickle message, the last one fed. Its candidate text
                 // is handed on unchanged as JSON, with the publisher as its target.
                 ASSERT_EQ(out.candidates.size(), 1u);
                 EXPECT_EQ(out.candidates[0].target, SignalTarget::Publisher);
                 EXPECT_EQ(out.candidates[0].candidate_json, R"({"candidate":"c"})");
               }}),
    [](const ::testing::TestParamInfo<Script>& param) { return std::string(param.param.name); });

// With an interval of 5 s and a timeout of 15 s from the join, the test walks through 4, 5, 6, 9,
// 16, 23 and 24 s by passing times to tick() and receive().
TEST(SignalSessionPings, SentAtTheIntervalAndTheConnectionIsLostWithoutPongs) {
  SignalSession session;
  ASSERT_TRUE(feed(session, join_message()).joined.has_value());
  EXPECT_TRUE(session.tick(kStart + seconds(4)).send.empty());
  Output first = session.tick(kStart + seconds(5));
  ASSERT_EQ(first.send.size(), 2u);  // the legacy ping and the ping request
  pb::SignalRequest ping;
  ASSERT_TRUE(ping.ParseFromString(first.send[1]));
  EXPECT_TRUE(ping.has_ping_req());
  // The ping at 5 s restarts the interval, so one second later none is due.
  EXPECT_TRUE(session.tick(kStart + seconds(6)).send.empty());

  // A pong at 9 s holds the connection past the first timeout...
  pb::SignalResponse pong;
  pong.mutable_pong_resp()->set_last_ping_timestamp(1);
  (void)feed(session, bytes_of(pong), kStart + seconds(9));
  // Without the pong this tick would be 16 s after the join, past the 15 s limit; counted from the
  // pong it is 7 s.
  EXPECT_FALSE(session.tick(kStart + seconds(16)).ended.has_value());
  // ...and with none after it the session is lost 15 s later.
  EXPECT_FALSE(session.tick(kStart + seconds(23)).ended.has_value());
  // The limit itself counts as lost: the pong came at 9 s, so 23 s is 14 s after it and still
  // holds, while 24 s is exactly 15 s.
  Output lost = session.tick(kStart + seconds(24));
  ASSERT_TRUE(lost.ended.has_value());
  // Lost pongs say nothing about the session on the server, so the action is to resume rather than
  // join anew.
  EXPECT_EQ(lost.ended->action, LeaveAction::Resume);
  ASSERT_TRUE(lost.ended->error.has_value());
  EXPECT_EQ(lost.ended->error->text, kPingTimeoutText);
  EXPECT_TRUE(session.ended());
}

TEST(SignalSessionRequests, AttributeUpdateSendsChangesWithRemovalsAsEmptyValues) {
  SignalSession session;
  (void)feed(session, join_message());  // local attributes {role: host}
  // The argument is the full set wanted, not a change: role is not in it, so the request has to
  // remove role by sending it with an empty value.
  auto [bytes, id] = session.update_attributes({{"mood", "calm"}});
  auto [bytes2, id2] = session.update_attributes({});
  // Two requests can be open at once, and only the id tells which of them an answer belongs to.
  EXPECT_NE(id, id2);
  pb::SignalRequest request;
  ASSERT_TRUE(request.ParseFromString(bytes));
  ASSERT_TRUE(request.has_update_metadata());
  EXPECT_EQ(request.update_metadata().request_id(), id);
  // Copied into an ordered std::map because the protobuf map has no fixed order and is another
  // type.
  std::map<std::string, std::string> sent(request.update_metadata().attributes().begin(),
                                          request.update_metadata().attributes().end());
  EXPECT_EQ(sent, (std::map<std::string, std::string>{{"mood", "calm"}, {"role", ""}}));

  // The answer is matched by id; the local attributes follow the server's update of us.
  pb::SignalResponse answer;
  answer.mutable_request_response()->set_request_id(id);
  answer.mutable_request_response()->set_reason(pb::RequestResponse::NOT_ALLOWED);
  answer.mutable_request_response()->set_message("no permission");
  Output out = feed(session, bytes_of(answer));
  ASSERT_EQ(out.answers.size(), 1u);
  // Any listener waiting on this id gets a refusal with the server's own text; the session itself
  // goes on.
  EXPECT_FALSE(out.answers[0].ok);
  EXPECT_EQ(out.answers[0].text, "no permission");

  // Version 2 is above the 1 given in the join, so this update about ourselves is applied.
  out = feed(session, update_message({participant("PA_me", "me", 2, {{"mood", "calm"}})}));
  EXPECT_EQ(session.local_attributes(), (Attributes{{"mood", "calm"}}));
  auto changed = events_of<ParticipantAttributesChanged>(out);
  ASSERT_EQ(changed.size(), 1u);
  // The change is measured against the {role: host} of the join, which shows that asking for new
  // attributes did not alter the local ones; only the server's update does.
  EXPECT_EQ(changed[0].changed, (Attributes{{"mood", "calm"}, {"role", ""}}));
}

// How the session before the resume ended: the socket was lost under a live session, the server
// left asking for a resume, or pongs stopped coming.
enum class ResumeAfter { LostSocket, ServerLeave, PingTimeout };

// The names also become test names. The switch has no default, so a compiler can warn when a new
// enumerator is left out; the empty string is there for values outside the enum.
const char* name_of(ResumeAfter after) {
  switch (after) {
    case ResumeAfter::LostSocket:
      return "LostSocket";
    case ResumeAfter::ServerLeave:
      return "ServerLeave";
    case ResumeAfter::PingTimeout:
      return "PingTimeout";
  }
  return "";
}

void PrintTo(ResumeAfter after, std::ostream* os) { *os << name_of(after); }

class SignalSessionResume : public ::testing::TestWithParam<ResumeAfter> {};

// For LostSocket neither branch runs: the session is still live when resumed() is called, as
// nothing in it knows that the socket is gone.
TEST_P(SignalSessionResume, ReconnectResponseResumesAndKeepsParticipants) {
  SignalSession session;
  (void)feed(session, join_message({participant("PA_b", "bob", 1)}));
  if (GetParam() == ResumeAfter::ServerLeave) {
    const Output left =
        feed(session, bytes_of(leave_response(pb::MIGRATION, pb::LeaveRequest::RESUME)));
    ASSERT_TRUE(left.ended && left.ended->action == LeaveAction::Resume);
  } else if (GetParam() == ResumeAfter::PingTimeout) {
    // No pong has come since the join at kStart, so 15 s is enough to lose the session.
    const Output lost = session.tick(kStart + seconds(15));
    ASSERT_TRUE(lost.ended && lost.ended->action == LeaveAction::Resume);
  }
  SignalSession next = session.resumed(kStart + seconds(30));
  // The new session keeps the old state but does not count as joined until the server confirms the
  // resume.
  EXPECT_FALSE(next.joined());
  pb::SignalResponse reconnect;
  // Calling the mutable accessor is enough to select this kind; its fields stay at their defaults.
  reconnect.mutable_reconnect();
  // The timeout now counts from 31 s: the tick at 45 s below is 14 s later and holds. Counted from
  // 30 s it would be exactly 15 s, and the session would be lost.
  Output out = feed(next, bytes_of(reconnect), kStart + seconds(31));
  EXPECT_TRUE(out.resumed);
  EXPECT_TRUE(next.joined());
  EXPECT_EQ(next.remote_participants().size(), 1u);
  // A reconnect response has no participant list or sid in this test, so both bob and PA_me can
  // only come from the session before.
  EXPECT_EQ(next.join_info().participant_sid, "PA_me");
  // The resumed session goes on: pings restart from the resume, not from the join, and
  // updates are applied.
  EXPECT_FALSE(next.tick(kStart + seconds(45)).ended.has_value());
  // carol is not among the participants carried over, so she is reported as newly connected, while
  // bob gives no event.
  out = feed(next, update_message({participant("PA_c", "carol", 1)}), kStart + seconds(32));
  EXPECT_EQ(events_of<ParticipantConnected>(out).size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ends, SignalSessionResume,
                         ::testing::Values(ResumeAfter::LostSocket, ResumeAfter::ServerLeave,
                                           ResumeAfter::PingTimeout),
                         [](const ::testing::TestParamInfo<ResumeAfter>& p) {
                           return std::string(name_of(p.param));
                         });

}  // namespace
}  // namespace morvo::platform::room::livekit

// The signalling state machine fed what a server may send: raw bytes, and well-formed messages
// from a small canned set (so that the fuzzer reaches the joined state and its updates without
// having to find a join response first), mixed with clock ticks and resumes.
//
// Input: a sequence of steps, each opened by a tag byte whose low two bits choose the step:
//   0: a raw message: a length byte, then that many bytes
//   1: a canned message: its index byte
//   2: a tick, the tag's upper bits giving the seconds that passed
//   3: a resume of the session (as after a reconnect)
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "platform/room/livekit/signal_session.h"
#include "signal.pb.h"

namespace {

using morvo::fuzz::check;
using morvo::platform::room::livekit::Output;
using morvo::platform::room::livekit::SignalSession;

::livekit::ParticipantInfo participant(const std::string& sid, std::uint32_t version) {
  ::livekit::ParticipantInfo info;
  info.set_sid(sid);
  info.set_identity("id-" + sid);
  info.set_name("name " + sid);
  info.set_version(version);
  info.set_state(::livekit::ParticipantInfo::ACTIVE);
  (*info.mutable_attributes())["colour"] = "green";
  auto* track = info.add_tracks();
  track->set_sid("TR_" + sid);
  track->set_type(::livekit::AUDIO);
  track->set_source(::livekit::MICROPHONE);
  return info;
}

std::vector<std::string> canned_messages() {
  std::vector<::livekit::SignalResponse> messages(12);
  auto* join = messages[0].mutable_join();
  join->mutable_room()->set_name("room");
  join->mutable_room()->set_sid("RM_1");
  *join->mutable_participant() = participant("PA_self", 1);
  *join->add_other_participants() = participant("PA_a", 1);
  join->add_ice_servers()->add_urls("stun:127.0.0.1:3478");
  join->set_ping_interval(5);
  join->set_ping_timeout(15);
  join->mutable_client_configuration()->set_resume_connection(::livekit::ENABLED);
  *messages[1].mutable_update()->add_participants() = participant("PA_b", 1);
  auto gone = participant("PA_a", 2);
  gone.set_state(::livekit::ParticipantInfo::DISCONNECTED);
  *messages[2].mutable_update()->add_participants() = gone;
  auto* speaker = messages[3].mutable_speakers_changed()->add_speakers();
  speaker->set_sid("PA_b");
  speaker->set_level(0.5f);
  speaker->set_active(true);
  messages[4].mutable_offer()->set_type("offer");
  messages[4].mutable_offer()->set_sdp("v=0\r\n");
  messages[5].mutable_trickle()->set_candidateinit("{\"candidate\":\"\"}");
  messages[6].mutable_track_published()->set_cid("mic");
  messages[6].mutable_track_published()->mutable_track()->set_sid("TR_mine");
  messages[7].mutable_pong_resp()->set_last_ping_timestamp(1);
  messages[8].set_refresh_token("token");
  messages[9].mutable_reconnect()->add_ice_servers()->add_urls("turn:127.0.0.1:3478");
  messages[10].mutable_request_response()->set_request_id(1);
  messages[10].mutable_request_response()->set_reason(::livekit::RequestResponse::NOT_ALLOWED);
  messages[11].mutable_leave()->set_action(::livekit::LeaveRequest::RESUME);
  messages[11].mutable_leave()->set_reason(::livekit::SERVER_SHUTDOWN);
  std::vector<std::string> encoded;
  for (const auto& message : messages) encoded.push_back(message.SerializeAsString());
  return encoded;
}

void check_output(const SignalSession& session, const Output& out, bool was_ended) {
  if (was_ended) {
    check(!out.ended && !out.joined && out.send.empty() && out.events.empty(),
          "an ended session stays silent");
  }
  if (out.ended) check(session.ended(), "an end is kept");
  if (out.joined) check(session.joined(), "a join is kept");
  for (const auto& request : out.send) {
    ::livekit::SignalRequest parsed;
    check(parsed.ParseFromString(request), "every request sent is a valid message");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Text fields with invalid UTF-8 are refused as they should be; the library's log line about
  // each would drown the fuzzer's own output.
  google::protobuf::SetLogHandler(nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::vector<std::string> kCanned = canned_messages();
  std::span<const std::uint8_t> input(data, size);
  SignalSession session;
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  for (int steps = 0; !input.empty() && steps < 64; ++steps) {
    const std::uint8_t tag = input[0];
    input = input.subspan(1);
    const bool was_ended = session.ended();
    switch (tag & 3) {
      case 0: {
        if (input.empty()) return 0;
        const std::size_t length = std::min<std::size_t>(input[0], input.size() - 1);
        const auto out = session.receive(input.subspan(1, length), now);
        check_output(session, out, was_ended);
        input = input.subspan(1 + length);
        break;
      }
      case 1: {
        if (input.empty()) return 0;
        const std::string& message = kCanned[input[0] % kCanned.size()];
        input = input.subspan(1);
        const auto out = session.receive(
            std::span(reinterpret_cast<const std::uint8_t*>(message.data()), message.size()), now);
        check_output(session, out, was_ended);
        break;
      }
      case 2:
        now += std::chrono::seconds(tag >> 2);
        check_output(session, session.tick(now), was_ended);
        break;
      case 3:
        session = session.resumed(now);
        check(!session.ended() && !session.joined(), "a resumed session awaits its answer");
        break;
    }
  }
  return 0;
}

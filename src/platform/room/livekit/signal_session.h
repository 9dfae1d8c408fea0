#pragma once

// The LiveKit signalling state machine, without sockets or peer connections: it decodes what the
// server sends, keeps the room's participants, answers pings on time, and builds the requests
// the client sends. The driver (the WebSocket and the peer connections) feeds it bytes and clock
// readings and carries out the Output it returns.
//
// Order of life: the first message must be the join response (anything else ends the session
// with a Connection error); from then on messages of kinds this client does not use are
// skipped, participant updates older than what is known are ignored, and a server leave ends
// the session with its reason and action. tick() sends pings at the join response's interval
// and reports the connection lost when no pong came within its timeout.
//
// Not thread-safe: one owner drives it (the room's signalling task).

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/room/room.h"

// The generated message classes stay inside this library's sources.
namespace livekit {
class SignalResponse;
class ParticipantInfo;
class SpeakersChanged;
}  // namespace livekit

namespace morvo::platform::room::livekit {

using SteadyTime = std::chrono::steady_clock::time_point;

enum class SignalTarget { Publisher, Subscriber };

// What the server says should happen after it ends the session (LeaveRequest.Action).
enum class LeaveAction { Disconnect, Resume, Reconnect };

struct JoinInfo {
  std::string room_name;
  std::string room_sid;
  std::string participant_sid;
  std::string identity;
  std::string name;
  Attributes attributes;
  bool subscriber_primary = false;
  bool resume_allowed = false;
  std::chrono::seconds ping_interval{0};
  std::chrono::seconds ping_timeout{0};
  std::vector<std::string> ice_server_urls;
};

struct SessionEnded {
  DisconnectReason reason = DisconnectReason::UnknownReason;
  LeaveAction action = LeaveAction::Disconnect;
  std::optional<RoomError>
      error;  // set when the session failed rather than was ended by the server
};

struct RemoteDescription {
  SignalTarget target = SignalTarget::Subscriber;
  std::string type;  // "offer" (subscriber) or "answer" (publisher)
  std::string sdp;
  std::uint32_t id = 0;
};

struct RemoteCandidate {
  SignalTarget target = SignalTarget::Subscriber;
  std::string candidate_json;  // {candidate, sdpMid, sdpMLineIndex}
};

struct TrackAccepted {
  std::string cid;
  TrackPublicationInfo publication;
};

struct RequestAnswered {
  std::uint32_t request_id = 0;
  bool ok = false;
  std::string text;  // the server's message when refused
};

// Everything one input led to, in order within each list.
struct Output {
  std::vector<std::string> send;  // encoded SignalRequests for the socket, in order
  std::vector<RoomEvent> events;
  std::optional<JoinInfo> joined;
  bool resumed = false;  // the reconnect response to a resume arrived
  std::vector<RemoteDescription> descriptions;
  std::vector<RemoteCandidate> candidates;
  std::vector<TrackAccepted> tracks_accepted;
  std::vector<RequestAnswered> answers;
  std::optional<SessionEnded> ended;
};

// The display texts of session failures.
inline constexpr std::string_view kUnreadableFirstText =
    "the server sent an unreadable message instead of joining";
inline constexpr std::string_view kNotJoinFirstText =
    "the server did not start with a join response";
inline constexpr std::string_view kPingTimeoutText = "the server stopped answering pings";

class SignalSession {
 public:
  SignalSession() = default;

  // The session for a resumed socket, seeded with this one's state (join details, participants,
  // refreshed token): its first message must be the reconnect response. This session may have
  // ended: a server leave asking for a resume and a ping time-out both end it.
  [[nodiscard]] SignalSession resumed(SteadyTime now) const;

  [[nodiscard]] Output receive(std::span<const std::uint8_t> bytes, SteadyTime now);
  [[nodiscard]] Output tick(SteadyTime now);

  [[nodiscard]] bool joined() const { return phase_ == Phase::Joined; }
  [[nodiscard]] bool ended() const { return phase_ == Phase::Ended; }
  [[nodiscard]] const JoinInfo& join_info() const { return join_; }
  [[nodiscard]] Attributes local_attributes() const { return join_.attributes; }
  [[nodiscard]] bool local_speaking() const;
  [[nodiscard]] std::vector<RemoteParticipantInfo> remote_participants() const;
  // The owner and announcement of a remote track, when a participant update named it.
  [[nodiscard]] std::optional<std::pair<std::string, TrackPublicationInfo>> find_track(
      const std::string& track_sid) const;
  // The token the server refreshed, for a later rejoin; empty when none came.
  [[nodiscard]] const std::string& refreshed_token() const { return refreshed_token_; }

  // Encoded requests.
  [[nodiscard]] static std::string offer(const std::string& sdp, std::uint32_t id);
  [[nodiscard]] static std::string answer(const std::string& sdp, std::uint32_t id);
  [[nodiscard]] static std::string trickle(const std::string& candidate_json, SignalTarget target);
  // `resolution` is a video track's size (unused for audio); `stereo` marks two-channel audio.
  [[nodiscard]] static std::string add_track(const std::string& cid, const std::string& name,
                                             TrackKind kind, const TrackPublishOptions& options,
                                             bool muted, VideoResolution resolution = {},
                                             bool stereo = false);
  [[nodiscard]] static std::string mute(const std::string& track_sid, bool muted);
  [[nodiscard]] static std::string leave(DisconnectReason reason);
  // Sets the local attributes to `attributes`: keys no longer present go out with an empty
  // value, which the server treats as removal. Returns the request and its id.
  [[nodiscard]] std::pair<std::string, std::uint32_t> update_attributes(
      const Attributes& attributes);

 private:
  enum class Phase { AwaitingJoin, AwaitingReconnect, Joined, Ended };

  struct Participant {
    std::string sid;
    std::uint32_t version = 0;
    RemoteParticipantInfo info;
  };

  void on_first(const ::livekit::SignalResponse& response, SteadyTime now, Output& out);
  void on_joined(const ::livekit::SignalResponse& response, SteadyTime now, Output& out);
  void apply_participant(const ::livekit::ParticipantInfo& info, Output& out);
  void apply_speakers(const ::livekit::SpeakersChanged& speakers, Output& out);
  void end(SessionEnded ended, Output& out);
  void schedule_pings(SteadyTime now);

  Phase phase_ = Phase::AwaitingJoin;
  JoinInfo join_;
  std::uint32_t local_version_ = 0;
  std::vector<Participant> participants_;  // join order
  std::vector<std::string> speaking_sids_;
  std::uint32_t next_request_id_ = 1;
  std::string refreshed_token_;
  SteadyTime next_ping_{};
  SteadyTime last_pong_{};
};

}  // namespace morvo::platform::room::livekit

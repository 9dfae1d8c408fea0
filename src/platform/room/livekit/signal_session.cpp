/*
 * Turns decoded server messages and clock readings into state changes plus an Output for the
 * driver to carry out. receive() sends the first message of a socket to on_first and later ones to
 * on_joined, which hands participant and speaker updates to their own methods. Those compare the
 * news with the stored state and raise events only for differences. tick() uses the ping times
 * that the join or reconnect response set. Once end() has run, receive() and tick() return empty
 * Outputs, and only a copy made by resumed() can go on.
 */
#include "platform/room/livekit/signal_session.h"

#include <algorithm>
#include <utility>

#include "signal.pb.h"

namespace morvo::platform::room::livekit {

namespace pb = ::livekit;

namespace {

DisconnectReason reason_from(pb::DisconnectReason reason) {
  const int value = static_cast<int>(reason);
  // Protobuf enums can carry numbers this build has no name for, so the range is checked before
  // the cast.
  if (value < 0 || value > static_cast<int>(DisconnectReason::AgentError))
    return DisconnectReason::UnknownReason;
  // The enumerators follow the protocol's numbering one to one.
  return static_cast<DisconnectReason>(value);
}

pb::DisconnectReason reason_to(DisconnectReason reason) {
  return static_cast<pb::DisconnectReason>(reason);
}

TrackSource source_from(pb::TrackSource source) {
  switch (source) {
    case pb::CAMERA:
      return TrackSource::Camera;
    case pb::MICROPHONE:
      return TrackSource::Microphone;
    case pb::SCREEN_SHARE:
      return TrackSource::ScreenShare;
    case pb::SCREEN_SHARE_AUDIO:
      return TrackSource::ScreenShareAudio;
    default:
      return TrackSource::Unknown;
  }
}

pb::TrackSource source_to(TrackSource source) {
  switch (source) {
    case TrackSource::Camera:
      return pb::CAMERA;
    case TrackSource::Microphone:
      return pb::MICROPHONE;
    case TrackSource::ScreenShare:
      return pb::SCREEN_SHARE;
    case TrackSource::ScreenShareAudio:
      return pb::SCREEN_SHARE_AUDIO;
    case TrackSource::Unknown:
      break;
  }
  return pb::UNKNOWN;
}

TrackPublicationInfo publication_from(const pb::TrackInfo& track) {
  TrackPublicationInfo info;
  info.sid = track.sid();
  info.name = track.name();
  // Every type other than VIDEO is reported as Audio.
  info.kind = track.type() == pb::VIDEO ? TrackKind::Video : TrackKind::Audio;
  info.source = source_from(track.source());
  info.muted = track.muted();
  return info;
}

Attributes attributes_from(const google::protobuf::Map<std::string, std::string>& map) {
  Attributes attributes;
  for (const auto& [key, value] : map) attributes.emplace(key, value);
  return attributes;
}

RemoteParticipantInfo participant_from(const pb::ParticipantInfo& p) {
  RemoteParticipantInfo info;
  info.identity = p.identity();
  info.name = p.name();
  info.attributes = attributes_from(p.attributes());
  for (const auto& track : p.tracks()) info.tracks.push_back(publication_from(track));
  return info;
}

// The changes from `before` to `after`: changed and new keys with their values, removed keys
// with an empty value.
Attributes attribute_changes(const Attributes& before, const Attributes& after) {
  Attributes changed;
  for (const auto& [key, value] : after) {
    auto it = before.find(key);
    if (it == before.end() || it->second != value) changed[key] = value;
  }
  for (const auto& [key, value] : before) {
    if (!after.contains(key)) changed[key] = "";
  }
  return changed;
}

std::string encode(const pb::SignalRequest& request) { return request.SerializeAsString(); }

// Wall-clock time for the stamps inside pings. Intervals and time-outs use the steady clock passed
// in as now, so a changed system clock does not disturb them.
std::int64_t unix_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

SignalSession SignalSession::resumed(SteadyTime now) const {
  // The whole state is copied, so join details, participant versions, the speaker list and the
  // request id counter carry on where they were.
  SignalSession next = *this;
  next.phase_ = Phase::AwaitingReconnect;
  // The last pong may be long past. When the server resumes with ordinary messages, schedule_pings
  // is not called, and the old time could make the next tick() report a time-out at once.
  next.last_pong_ = now;
  return next;
}

Output SignalSession::receive(std::span<const std::uint8_t> bytes, SteadyTime now) {
  Output out;
  if (phase_ == Phase::Ended) return out;
  pb::SignalResponse response;
  const bool readable = response.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()));
  // Both waiting phases come through here. The first message decides whether the session stands,
  // so one that cannot be parsed ends it instead of being skipped.
  if (phase_ != Phase::Joined) {
    if (!readable) {
      end({DisconnectReason::JoinFailure, LeaveAction::Disconnect,
           RoomError{RoomErrorKind::Connection, std::string(kUnreadableFirstText)}},
          out);
      return out;
    }
    on_first(response, now, out);
    return out;
  }
  // After the join an unreadable message is skipped like an unknown one: the session's state
  // is unchanged by it, and a server that goes on talking is still a server.
  if (readable) on_joined(response, now, out);
  return out;
}

void SignalSession::on_first(const pb::SignalResponse& response, SteadyTime now, Output& out) {
  if (response.has_leave()) {
    on_joined(response, now, out);  // a leave (refused rejoin, room closed) ends it either way
    return;
  }
  if (phase_ == Phase::AwaitingReconnect) {
    if (!response.has_reconnect()) {
      // Some servers answer a resume with the ordinary stream at once; the resume stands.
      phase_ = Phase::Joined;
      out.resumed = true;
      // The message that stood in for the reconnect response also has content of its own, so it is
      // handled here rather than lost.
      on_joined(response, now, out);
      return;
    }
    phase_ = Phase::Joined;
    out.resumed = true;
    // The ping interval comes from the original join response, which resumed() kept in join_.
    schedule_pings(now);
    return;
  }
  if (!response.has_join()) {
    end({DisconnectReason::JoinFailure, LeaveAction::Disconnect,
         RoomError{RoomErrorKind::Connection, std::string(kNotJoinFirstText)}},
        out);
    return;
  }
  const pb::JoinResponse& join = response.join();
  join_ = JoinInfo{};
  join_.room_name = join.room().name();
  join_.room_sid = join.room().sid();
  join_.participant_sid = join.participant().sid();
  join_.identity = join.participant().identity();
  join_.name = join.participant().name();
  join_.attributes = attributes_from(join.participant().attributes());
  join_.subscriber_primary = join.subscriber_primary();
  // Only an explicit DISABLED forbids resuming; an unset configuration allows it.
  join_.resume_allowed = join.client_configuration().resume_connection() != pb::DISABLED;
  // Negative values become 0. In tick() an interval of 0 turns off both pings and the time-out
  // check, and a time-out of 0 turns off just the check.
  join_.ping_interval = std::chrono::seconds(std::max(0, join.ping_interval()));
  join_.ping_timeout = std::chrono::seconds(std::max(0, join.ping_timeout()));
  for (const auto& server : join.ice_servers()) {
    for (const auto& url : server.urls()) join_.ice_server_urls.push_back(url);
  }
  // This is the baseline for apply_participant, which skips local updates that are not newer than
  // the join response.
  local_version_ = join.participant().version();
  phase_ = Phase::Joined;
  // Must come after join_ is filled in, because it reads the ping interval from there.
  schedule_pings(now);
  out.joined = join_;
  // The participants already here are known at join: no connected events for them.
  for (const auto& other : join.other_participants()) {
    if (other.state() == pb::ParticipantInfo::DISCONNECTED) continue;
    participants_.push_back(Participant{other.sid(), other.version(), participant_from(other)});
  }
}

void SignalSession::on_joined(const pb::SignalResponse& response, SteadyTime now, Output& out) {
  switch (response.message_case()) {
    case pb::SignalResponse::kOffer:
      // The server makes the offer for the subscriber connection and answers the client's offer
      // for the publisher connection, so the message kind alone gives the target.
      out.descriptions.push_back({SignalTarget::Subscriber, response.offer().type(),
                                  response.offer().sdp(), response.offer().id()});
      break;
    case pb::SignalResponse::kAnswer:
      out.descriptions.push_back({SignalTarget::Publisher, response.answer().type(),
                                  response.answer().sdp(), response.answer().id()});
      break;
    case pb::SignalResponse::kTrickle:
      out.candidates.push_back({response.trickle().target() == pb::PUBLISHER
                                    ? SignalTarget::Publisher
                                    : SignalTarget::Subscriber,
                                response.trickle().candidateinit()});
      break;
    case pb::SignalResponse::kUpdate:
      for (const auto& participant : response.update().participants())
        apply_participant(participant, out);
      break;
    case pb::SignalResponse::kTrackPublished:
      // The cid is the one the client chose in add_track(); it pairs the request with the sid the
      // server assigned.
      out.tracks_accepted.push_back(
          {response.track_published().cid(), publication_from(response.track_published().track())});
      break;
    case pb::SignalResponse::kLeave: {
      const auto& leave = response.leave();
      // An action value not named below leaves this at Disconnect.
      LeaveAction action = LeaveAction::Disconnect;
      if (leave.action() == pb::LeaveRequest::RESUME) action = LeaveAction::Resume;
      if (leave.action() == pb::LeaveRequest::RECONNECT) action = LeaveAction::Reconnect;
      // Servers older than the action field only say whether a reconnect may follow.
      if (leave.action() == pb::LeaveRequest::DISCONNECT && leave.can_reconnect())
        action = LeaveAction::Reconnect;
      end({reason_from(leave.reason()), action, std::nullopt}, out);
      break;
    }
    case pb::SignalResponse::kMute: {
      // The server muted one of our tracks.
      TrackPublicationInfo info;
      // Only the sid and the muted flag are filled in; the other publication fields keep their
      // defaults. No stored state changes here.
      info.sid = response.mute().sid();
      info.muted = response.mute().muted();
      if (info.muted) {
        out.events.emplace_back(TrackMuted{"", info});
      } else {
        out.events.emplace_back(TrackUnmuted{"", info});
      }
      break;
    }
    case pb::SignalResponse::kSpeakersChanged:
      apply_speakers(response.speakers_changed(), out);
      break;
    case pb::SignalResponse::kRefreshToken:
      refreshed_token_ = response.refresh_token();
      break;
    // tick() sends a ping in both the old and the new form, and either kind of reply counts as a
    // sign of life.
    case pb::SignalResponse::kPong:
    case pb::SignalResponse::kPongResp:
      last_pong_ = now;
      break;
    // A reconnect response that comes first is handled in on_first. This case is for one that
    // arrives when the session is already joined, such as after other messages on a resumed
    // socket.
    case pb::SignalResponse::kReconnect:
      out.resumed = true;
      break;
    case pb::SignalResponse::kRequestResponse: {
      const auto& answer = response.request_response();
      // The request id matches the one update_attributes() returned with its request.
      out.answers.push_back(
          {answer.request_id(), answer.reason() == pb::RequestResponse::OK, answer.message()});
      break;
    }
    case pb::SignalResponse::kJoin:              // a second join is not part of a session
    case pb::SignalResponse::kTrackUnpublished:  // the participant update that follows says it all
    case pb::SignalResponse::MESSAGE_NOT_SET:    // a kind this client does not know
      break;
  }
}

void SignalSession::apply_participant(const pb::ParticipantInfo& info, Output& out) {
  if (info.sid() == join_.participant_sid) {
    // Version 0 counts as unversioned and is applied. Otherwise, with version 5 known, 4 and 5 are
    // skipped and 6 is taken.
    if (info.version() != 0 && info.version() <= local_version_) return;
    local_version_ = info.version();
    Attributes after = attributes_from(info.attributes());
    // The difference has to be taken before the new map is moved over the old one.
    Attributes changed = attribute_changes(join_.attributes, after);
    join_.attributes = std::move(after);
    if (!changed.empty())
      out.events.emplace_back(ParticipantAttributesChanged{join_.identity, std::move(changed)});
    if (info.name() != join_.name) {
      join_.name = info.name();
      out.events.emplace_back(ParticipantNameChanged{join_.identity, join_.name});
    }
    return;
  }
  auto it = std::find_if(participants_.begin(), participants_.end(),
                         [&](const Participant& p) { return p.sid == info.sid(); });
  if (info.state() == pb::ParticipantInfo::DISCONNECTED) {
    // A participant that was never known, or was already removed, leaves without events.
    if (it == participants_.end()) return;
    // The info is moved out first because erase() invalidates the iterator, and the events below
    // still need the identity and tracks.
    RemoteParticipantInfo gone = std::move(it->info);
    participants_.erase(it);
    // Dropping the sid here keeps a departed speaker from lingering in the list that
    // apply_speakers builds on.
    speaking_sids_.erase(std::remove(speaking_sids_.begin(), speaking_sids_.end(), info.sid()),
                         speaking_sids_.end());
    // Tracks are reported as unpublished before their owner is reported as gone, the reverse of
    // the order used when a participant appears.
    for (const auto& track : gone.tracks)
      out.events.emplace_back(TrackUnpublished{gone.identity, track});
    out.events.emplace_back(ParticipantDisconnected{std::move(gone)});
    return;
  }
  RemoteParticipantInfo next = participant_from(info);
  if (it == participants_.end()) {
    participants_.push_back(Participant{info.sid(), info.version(), next});
    // The participant is announced before its tracks, so a listener knows the owner by the time
    // TrackPublished arrives.
    out.events.emplace_back(ParticipantConnected{next});
    for (const auto& track : next.tracks)
      out.events.emplace_back(TrackPublished{next.identity, track});
    return;
  }
  // Updates may arrive out of order (and again after a resume): an older version says nothing new.
  if (info.version() != 0 && info.version() <= it->version) return;
  it->version = info.version();
  RemoteParticipantInfo& known = it->info;
  // participant_from() does not set the speaking flag, which comes from speaker updates alone.
  // Without this copy, the assignment at the end would overwrite it.
  next.speaking = known.speaking;
  // A reference into next, valid only until next is moved into known below.
  const std::string& who = next.identity;
  if (next.name != known.name) out.events.emplace_back(ParticipantNameChanged{who, next.name});
  Attributes changed = attribute_changes(known.attributes, next.attributes);
  if (!changed.empty())
    out.events.emplace_back(ParticipantAttributesChanged{who, std::move(changed)});
  // Tracks are matched by sid. A new track gives just TrackPublished, even if it starts muted, and
  // for a known track only a change of the muted flag raises an event; other changes are stored
  // silently.
  for (const auto& track : next.tracks) {
    auto old = std::find_if(known.tracks.begin(), known.tracks.end(),
                            [&](const TrackPublicationInfo& t) { return t.sid == track.sid; });
    if (old == known.tracks.end()) {
      out.events.emplace_back(TrackPublished{who, track});
    } else if (old->muted != track.muted) {
      if (track.muted) {
        out.events.emplace_back(TrackMuted{who, track});
      } else {
        out.events.emplace_back(TrackUnmuted{who, track});
      }
    }
  }
  for (const auto& track : known.tracks) {
    const bool still =
        std::any_of(next.tracks.begin(), next.tracks.end(),
                    [&](const TrackPublicationInfo& t) { return t.sid == track.sid; });
    if (!still) out.events.emplace_back(TrackUnpublished{who, track});
  }
  // This comes last because all the comparisons above need the old state.
  known = std::move(next);
}

// Applies the changes to speaking_sids_, then reports the full list rather than the difference.
// For example, with A and B speaking, an update with B stopped and C active leaves A and C, in the
// order they started. An update that repeats known states raises no event.
void SignalSession::apply_speakers(const pb::SpeakersChanged& speakers, Output& out) {
  // The server sends the speakers whose state changed: active ones and those who stopped.
  bool changed = false;
  for (const auto& speaker : speakers.speakers()) {
    auto it = std::find(speaking_sids_.begin(), speaking_sids_.end(), speaker.sid());
    if (speaker.active() && it == speaking_sids_.end()) {
      speaking_sids_.push_back(speaker.sid());
      changed = true;
    } else if (!speaker.active() && it != speaking_sids_.end()) {
      speaking_sids_.erase(it);
      changed = true;
    }
  }
  if (!changed) return;
  ActiveSpeakersChanged event;
  for (const auto& sid : speaking_sids_) {
    if (sid == join_.participant_sid) {
      event.speakers.push_back(join_.identity);
      continue;
    }
    auto it = std::find_if(participants_.begin(), participants_.end(),
                           [&](const Participant& p) { return p.sid == sid; });
    // A speaker whose sid matches no known participant stays in the list but is left out of the
    // event, since there is no identity to report.
    if (it != participants_.end()) event.speakers.push_back(it->info.identity);
  }
  // The flags are recomputed for everyone from the list, so remote_participants() agrees with the
  // event.
  for (auto& p : participants_) {
    p.info.speaking =
        std::find(speaking_sids_.begin(), speaking_sids_.end(), p.sid) != speaking_sids_.end();
  }
  out.events.emplace_back(std::move(event));
}

Output SignalSession::tick(SteadyTime now) {
  Output out;
  if (phase_ != Phase::Joined || join_.ping_interval.count() <= 0) return out;
  // Checked before pinging, so a lost connection gets no further ping. With a time-out of 15 s and
  // the last pong at 100 s, a tick at 114 s passes and one at 115 s ends the session. The Resume
  // action tells the driver it may continue with resumed().
  if (join_.ping_timeout.count() > 0 && now - last_pong_ >= join_.ping_timeout) {
    end({DisconnectReason::SignalClose, LeaveAction::Resume,
         RoomError{RoomErrorKind::Connection, std::string(kPingTimeoutText)}},
        out);
    return out;
  }
  if (now >= next_ping_) {
    const std::int64_t stamp_ms = unix_ms();
    // Each round sends two messages with the same stamp: the old bare ping and the newer ping_req,
    // so servers that know just one of them can still reply.
    pb::SignalRequest legacy;
    legacy.set_ping(stamp_ms);
    out.send.push_back(encode(legacy));
    pb::SignalRequest ping;
    ping.mutable_ping_req()->set_timestamp(stamp_ms);
    out.send.push_back(encode(ping));
    // Counted from now, not from the time the ping was due, so a late tick does not cause a burst.
    // With a 5 s interval, a ping due at 10 s but sent at 12 s is followed by one at 17 s.
    next_ping_ = now + join_.ping_interval;
  }
  return out;
}

void SignalSession::schedule_pings(SteadyTime now) {
  // The start counts as a pong, which gives the server a full time-out period before the first
  // real one is needed.
  last_pong_ = now;
  next_ping_ = now + join_.ping_interval;
}

// What was already put into the same Output stays there; only later calls are silenced by the
// Ended phase.
void SignalSession::end(SessionEnded ended, Output& out) {
  phase_ = Phase::Ended;
  out.ended = std::move(ended);
}

// apply_speakers keeps the local sid in the same list as the remote ones, so no separate flag is
// needed.
bool SignalSession::local_speaking() const {
  return std::find(speaking_sids_.begin(), speaking_sids_.end(), join_.participant_sid) !=
         speaking_sids_.end();
}

// Returns copies, so the result does not follow later updates.
std::vector<RemoteParticipantInfo> SignalSession::remote_participants() const {
  std::vector<RemoteParticipantInfo> list;
  list.reserve(participants_.size());
  for (const auto& p : participants_) list.push_back(p.info);
  return list;
}

std::optional<std::pair<std::string, TrackPublicationInfo>> SignalSession::find_track(
    const std::string& track_sid) const {
  // A linear search over the stored tracks, including those known from the join response. Own
  // tracks are not found here, and the result is a copy.
  for (const auto& p : participants_) {
    for (const auto& track : p.info.tracks) {
      if (track.sid == track_sid) return std::make_pair(p.info.identity, track);
    }
  }
  return std::nullopt;
}

std::string SignalSession::offer(const std::string& sdp, std::uint32_t id) {
  pb::SignalRequest request;
  request.mutable_offer()->set_type("offer");
  request.mutable_offer()->set_sdp(sdp);
  request.mutable_offer()->set_id(id);
  return encode(request);
}

std::string SignalSession::answer(const std::string& sdp, std::uint32_t id) {
  pb::SignalRequest request;
  request.mutable_answer()->set_type("answer");
  request.mutable_answer()->set_sdp(sdp);
  request.mutable_answer()->set_id(id);
  return encode(request);
}

std::string SignalSession::trickle(const std::string& candidate_json, SignalTarget target) {
  pb::SignalRequest request;
  request.mutable_trickle()->set_candidateinit(candidate_json);
  // Names the peer connection the candidate belongs to, with the same mapping that on_joined reads
  // back for incoming candidates.
  request.mutable_trickle()->set_target(target == SignalTarget::Publisher ? pb::PUBLISHER
                                                                          : pb::SUBSCRIBER);
  return encode(request);
}

std::string SignalSession::add_track(const std::string& cid, const std::string& name,
                                     TrackKind kind, const TrackPublishOptions& options, bool muted,
                                     VideoResolution resolution, bool stereo) {
  pb::SignalRequest request;
  auto* add = request.mutable_add_track();
  add->set_cid(cid);
  add->set_name(name);
  add->set_type(kind == TrackKind::Video ? pb::VIDEO : pb::AUDIO);
  add->set_muted(muted);
  add->set_source(source_to(options.source));
  add->set_stream(options.stream);
  if (kind == TrackKind::Audio) {
    // The protocol has switches for turning these off while the options say what is on, hence the
    // negation: dtx true gives disable_dtx false.
    add->set_disable_dtx(!options.dtx);
    add->set_disable_red(!options.red);
    add->set_stereo(stereo);
  } else {
    add->set_width(resolution.width);
    add->set_height(resolution.height);
  }
  return encode(request);
}

std::string SignalSession::mute(const std::string& track_sid, bool muted) {
  pb::SignalRequest request;
  request.mutable_mute()->set_sid(track_sid);
  request.mutable_mute()->set_muted(muted);
  return encode(request);
}

// Only builds the message. The session's phase does not change, so receive() and tick() go on
// working until the driver stops calling them or the server ends the session.
std::string SignalSession::leave(DisconnectReason reason) {
  pb::SignalRequest request;
  request.mutable_leave()->set_reason(reason_to(reason));
  request.mutable_leave()->set_action(pb::LeaveRequest::DISCONNECT);
  return encode(request);
}

// Sends only the differences from the attributes last known from the server: with {a:1, b:2} held
// and {a:1} wanted, only b goes out. If nothing differs, a request with no attributes is still
// built and uses up an id. join_.attributes is not touched here; it changes when the server's
// participant update reaches apply_participant, which also raises the event.
std::pair<std::string, std::uint32_t> SignalSession::update_attributes(
    const Attributes& attributes) {
  pb::SignalRequest request;
  auto* update = request.mutable_update_metadata();
  const std::uint32_t id = next_request_id_++;
  update->set_request_id(id);
  // The server merges: keys we drop must be sent as empty to be removed.
  for (const auto& [key, value] : attribute_changes(join_.attributes, attributes)) {
    (*update->mutable_attributes())[key] = value;
  }
  return {encode(request), id};
}

}  // namespace morvo::platform::room::livekit

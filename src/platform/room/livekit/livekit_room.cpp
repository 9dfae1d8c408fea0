#include "platform/room/livekit/livekit_room.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <map>
#include <mutex>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "platform/room/livekit/signal_session.h"
#include "platform/room/livekit/webrtc/audio_bridge.h"
#include "platform/room/livekit/webrtc/peer_link.h"
#include "platform/room/livekit/webrtc/video_bridge.h"
#include "platform/room/livekit/websocket.h"
#include "rt/async_mutex.h"
#include "rt/channel.h"
#include "rt/oneshot.h"
#include "rt/spawn.h"
#include "rt/time.h"

namespace morvo::platform::room::livekit {

namespace {

using namespace std::chrono_literals;

constexpr auto kConnectTimeout = 10s;
constexpr auto kFirstMessageTimeout = 10s;
constexpr auto kTickPeriod = 500ms;
constexpr auto kCloseGrace = 1s;  // for the server to see the leave before the socket is cut
// Delays before the attempts to get a lost connection back; the last failure ends the room.
constexpr std::chrono::milliseconds kRetryDelays[] = {0ms, 300ms, 1000ms, 2000ms, 4000ms};
constexpr int kProtocolVersion = 16;

constexpr std::string_view kClosedText = "the room is closed";
constexpr std::string_view kJoinTimeoutText = "the server did not answer the join in time";
constexpr std::string_view kBadUrlText = "the server address is not a ws, wss, http or https URL";

std::string url_escape(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

SteadyTime steady_now() { return std::chrono::steady_clock::now(); }

std::span<const std::uint8_t> as_bytes(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// The signalling endpoint below whatever path the server URL has.
std::optional<WebSocketUrl> signalling_url(const std::string& server_url, const std::string& token,
                                           const RoomOptions& options, const std::string& resume_sid) {
  auto parsed = parse_websocket_url(server_url);
  if (!parsed) return std::nullopt;
  std::string base = parsed->target.substr(0, parsed->target.find('?'));
  if (base.empty() || base.back() != '/') base += '/';
  parsed->target = base + signal_target(token, options, resume_sid);
  return parsed;
}

// A signalling socket that has delivered its first message.
struct Opened {
  std::unique_ptr<WebSocket> socket;
  rt::Receiver<std::string> messages;
  Output first;
};

rt::Task<std::variant<Opened, RoomError>> open_signalling(rt::Executor io, WebSocketUrl url, SignalSession& session) {
  auto attempt = [](rt::Executor ex, WebSocketUrl u) { return WebSocket::connect(std::move(ex), std::move(u)); };
  auto connected = co_await rt::with_timeout(kConnectTimeout, attempt(io, url));
  if (!connected) co_return RoomError{RoomErrorKind::Timeout, "the server did not answer in time"};
  if (auto* failure = std::get_if<WebSocketFailure>(&*connected)) {
    const bool refused = failure->http_status >= 400 && failure->http_status < 500;
    co_return RoomError{refused ? RoomErrorKind::Refused : RoomErrorKind::Connection, failure->text};
  }
  auto socket = std::move(std::get<0>(*connected));
  auto socket_messages = socket->take_messages();
  Opened opened{std::move(socket), std::move(socket_messages), {}};
  for (;;) {
    auto next = co_await rt::with_timeout(kFirstMessageTimeout, opened.messages.recv());
    if (!next) co_return RoomError{RoomErrorKind::Timeout, std::string(kJoinTimeoutText)};
    if (!next->has_value()) co_return RoomError{RoomErrorKind::Connection, "the server closed the connection"};
    opened.first = session.receive(as_bytes(**next), steady_now());
    if (opened.first.ended) {
      if (opened.first.ended->error) co_return *opened.first.ended->error;
      co_return RoomError{RoomErrorKind::Refused,
                          "the server ended the session: " +
                              std::string(disconnect_reason_name(opened.first.ended->reason))};
    }
    if (opened.first.joined || opened.first.resumed) co_return opened;
  }
}

constexpr auto kPublishTimeout = 10s;
constexpr std::string_view kPublishTimeoutText = "the server did not accept the track in time";

class Core;

class SubscribedTrack final : public RemoteTrack {
 public:
  SubscribedTrack(std::string sid, std::string name, std::string identity, std::shared_ptr<RemoteAudio> audio)
      : sid_(std::move(sid)), name_(std::move(name)), identity_(std::move(identity)), audio_(std::move(audio)) {}
  std::string sid() const override { return sid_; }
  std::string name() const override { return name_; }
  TrackKind kind() const override { return TrackKind::Audio; }
  std::string participant_identity() const override { return identity_; }
  RoomResult<rt::Receiver<AudioFrame>> open_audio_stream(std::uint32_t sample_rate_hz, std::uint32_t channels) override {
    return audio_->open(sample_rate_hz, channels);
  }
  void end() { audio_->end(); }

 private:
  const std::string sid_;
  const std::string name_;
  const std::string identity_;
  std::shared_ptr<RemoteAudio> audio_;
};

class Publication final : public LocalTrackPublication {
 public:
  Publication(std::weak_ptr<Core> core, std::string sid, std::string cid, std::string name)
      : core_(std::move(core)), sid_(std::move(sid)), cid_(std::move(cid)), name_(std::move(name)) {}
  std::string sid() const override {
    std::lock_guard lock(mutex_);
    return sid_;
  }
  // The server's id for the track after it was published again (a full rejoin).
  void rebind(std::string sid) {
    std::lock_guard lock(mutex_);
    sid_ = std::move(sid);
  }
  std::string name() const override { return name_; }
  TrackKind kind() const override { return TrackKind::Audio; }
  void mute() override { set_muted(true); }
  void unmute() override { set_muted(false); }
  bool is_muted() const override { return muted_.load(); }

 private:
  void set_muted(bool muted);

  std::weak_ptr<Core> core_;
  mutable std::mutex mutex_;
  std::string sid_;  // guarded by mutex_
  const std::string cid_;
  const std::string name_;
  std::atomic<bool> muted_{false};
};

// The engine's source behind a local track: one of the two is set when it is this client's.
struct EngineSource {
  const WebRtcAudioSource* audio = nullptr;
  const WebRtcVideoSource* video = nullptr;
};

EngineSource engine_source(const LocalTrack& track) {
  EngineSource engine;
  if (const auto* audio_source = std::get_if<std::shared_ptr<AudioSource>>(&track.source)) {
    engine.audio = dynamic_cast<const WebRtcAudioSource*>(audio_source->get());
  } else if (const auto* video_source = std::get_if<std::shared_ptr<VideoSource>>(&track.source)) {
    engine.video = dynamic_cast<const WebRtcVideoSource*>(video_source->get());
  }
  return engine;
}

// Sends the track's source on `publisher` under the client track id `cid`.
bool add_to_link(PeerLink& publisher, const EngineSource& engine, const TrackPublishOptions& options,
                 const std::string& cid, const std::string& stream_id, std::string& error) {
  return engine.video != nullptr
             ? publisher.add_video_track(*engine.video, cid, stream_id, options.video_codec, options.video_encoding,
                                         error)
             : publisher.add_audio_track(*engine.audio, cid, stream_id, error);
}

class Core : public std::enable_shared_from_this<Core> {
 public:
  Core(rt::Executor io, std::string url, std::string token, RoomOptions options)
      : io_(std::move(io)), url_(std::move(url)), options_(options), token_(std::move(token)) {}

  // Takes over a joined session; returns the event stream and starts the driver.
  rt::Receiver<RoomEvent> start(SignalSession session, Opened opened) {
    auto [events, receiver] = rt::unbounded_channel<RoomEvent>();
    auto [alive, ended] = rt::unbounded_channel<int>();
    rt::Receiver<std::string> messages = std::move(opened.messages);
    {
      std::lock_guard lock(mutex_);
      session_ = std::move(session);
      socket_ = std::move(opened.socket);
      events_.emplace(std::move(events));
      driver_ended_.emplace(std::move(ended));
    }
    make_links(ice_server_urls());
    rt::spawn(io_, drive(shared_from_this(), std::move(messages), std::move(alive)));
    return std::move(receiver);
  }

  rt::Task<RoomResult<std::shared_ptr<LocalTrackPublication>>> publish(LocalTrack track, TrackPublishOptions options) {
    const EngineSource engine = engine_source(track);
    const WebRtcVideoSource* video = engine.video;
    if (engine.audio == nullptr && video == nullptr) {
      co_return RoomError{RoomErrorKind::Internal, "the track's source is not this client's"};
    }
    const TrackKind kind = video != nullptr ? TrackKind::Video : TrackKind::Audio;
    const VideoResolution resolution = video != nullptr ? video->resolution() : VideoResolution{};
    auto guard = co_await publish_mutex_.lock();
    auto [accept, accepted] = rt::oneshot<TrackAccepted>();
    std::string cid;
    std::string stream_id;
    std::shared_ptr<PeerLink> publisher;
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
      cid = "TR_local" + std::to_string(++track_counter_);
      stream_id = session_.join_info().participant_sid;
      pending_tracks_.emplace(cid, std::move(accept));
      publisher = publisher_;
      if (socket_) socket_->send(SignalSession::add_track(cid, track.name, kind, options, false, resolution));
    }
    auto answer = co_await rt::with_timeout(kPublishTimeout, accepted.recv());
    if (!answer) co_return RoomError{RoomErrorKind::Timeout, std::string(kPublishTimeoutText)};
    if (!answer->has_value()) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
    std::string error;
    if (!publisher || !add_to_link(*publisher, engine, options, cid, stream_id, error)) {
      co_return RoomError{RoomErrorKind::Internal, error.empty() ? std::string(kMediaUnavailableText) : error};
    }
    if (auto failed = co_await negotiate_publisher(publisher, false)) co_return *failed;
    const std::string sid = (*answer)->publication.sid;
    auto publication = std::make_shared<Publication>(weak_from_this(), sid, cid, track.name);
    std::lock_guard lock(mutex_);
    published_.emplace(cid, PublishedTrack{std::move(track), std::move(options), sid, false, publication});
    co_return publication;
  }

  void send_mute(const std::string& cid, bool muted) {
    std::shared_ptr<PeerLink> publisher;
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      auto it = published_.find(cid);
      if (it == published_.end()) return;
      it->second.muted = muted;
      if (socket_) socket_->send(SignalSession::mute(it->second.sid, muted));
      publisher = publisher_;
    }
    if (publisher) publisher->set_track_enabled(cid, !muted);
  }

  std::string room_name() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().room_name;
  }
  std::string identity() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().identity;
  }
  std::string name() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().name;
  }
  bool speaking() const {
    std::lock_guard lock(mutex_);
    return session_.local_speaking();
  }
  Attributes attributes() const {
    std::lock_guard lock(mutex_);
    return session_.local_attributes();
  }
  std::vector<RemoteParticipantInfo> remote_participants() const {
    std::lock_guard lock(mutex_);
    return session_.remote_participants();
  }

  rt::Task<RoomResult<Done>> set_attributes(Attributes attributes) {
    auto [reply, answer] = rt::oneshot<RequestAnswered>();
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
      auto [bytes, id] = session_.update_attributes(attributes);
      pending_.emplace(id, std::move(reply));
      if (socket_) socket_->send(std::move(bytes));
    }
    auto answered = co_await rt::with_timeout(std::chrono::milliseconds(kSetAttributesTimeoutMs), answer.recv());
    if (!answered) co_return RoomError{RoomErrorKind::Timeout, std::string(kSetAttributesTimeoutText)};
    if (!answered->has_value()) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
    if (!(*answered)->ok) {
      co_return RoomError{RoomErrorKind::Refused,
                          (*answered)->text.empty() ? "the server refused the attribute update" : (*answered)->text};
    }
    co_return Done{};
  }

  rt::Task<RoomResult<SessionStats>> get_stats() {
    std::shared_ptr<PeerLink> publisher;
    std::shared_ptr<PeerLink> subscriber;
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
      if (reconnecting_) co_return RoomError{RoomErrorKind::Connection, "the room is reconnecting"};
      publisher = publisher_;
      subscriber = subscriber_;
    }
    SessionStats stats;
    if (publisher) stats.publisher = co_await publisher->stats();
    if (subscriber) stats.subscriber = co_await subscriber->stats();
    co_return stats;
  }

  rt::Task<RoomResult<Done>> close() {
    std::optional<rt::Receiver<int>> ended;
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return Done{};
      closed_ = true;
      events_.reset();
      pending_.clear();
    pending_tracks_.clear();
      if (socket_) {
        socket_->send(SignalSession::leave(DisconnectReason::ClientInitiated));
        socket_->close();
      }
      ended = std::move(driver_ended_);
      driver_ended_.reset();
    }
    if (!ended) co_return Done{};
    auto wait = [](rt::Receiver<int>& r) -> rt::Task<void> {
      while (co_await r.recv()) {
      }
    };
    if (!co_await rt::with_timeout(kCloseGrace, wait(*ended))) {
      // The server never closed its side: cut the connection (the driver then ends at once).
      std::lock_guard lock(mutex_);
      if (socket_) socket_->abort();
    }
    drop_media();
    co_return Done{};
  }

  // Ends the connection without waiting (a Room released without close).
  void abandon() {
    std::lock_guard lock(mutex_);
    if (closed_) return;
    closed_ = true;
    events_.reset();
    pending_.clear();
    pending_tracks_.clear();
    if (socket_) {
      socket_->send(SignalSession::leave(DisconnectReason::ClientInitiated));
      socket_->close();
      // The close frame goes out; the abort after it cuts the socket should the server not answer.
      auto socket = std::shared_ptr<WebSocket>(std::move(socket_));
      rt::spawn(io_, [](std::shared_ptr<WebSocket> s) -> rt::Task<void> {
        co_await rt::sleep_for(kCloseGrace);
        s->abort();
      }(std::move(socket)));
    }
  }

 private:
  static rt::Task<void> drive(std::shared_ptr<Core> self, rt::Receiver<std::string> messages, rt::Sender<int> alive) {
    (void)alive;  // dropped when the driver ends: close() waits for that
    for (;;) {
      auto next = co_await rt::with_timeout(kTickPeriod, messages.recv());
      Output out;
      if (next) {
        if (!next->has_value()) {
          // The socket ended: by close(), or lost.
          if (self->is_closed()) co_return;
          if (!co_await self->recover(LeaveAction::Resume, DisconnectReason::SignalClose, messages)) co_return;
          continue;
        }
        std::lock_guard lock(self->mutex_);
        out = self->session_.receive(as_bytes(**next), steady_now());
      } else {
        std::lock_guard lock(self->mutex_);
        out = self->session_.tick(steady_now());
      }
      if (!co_await self->apply(std::move(out), messages)) co_return;
    }
  }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  // Carries out one output of the session; false once the room is over for the driver.
  rt::Task<bool> apply(Output out, rt::Receiver<std::string>& messages) {
    std::optional<SessionEnded> ended;
    {
      std::lock_guard lock(mutex_);
      deliver_locked(out);
      ended = std::move(out.ended);
    }
    if (!out.descriptions.empty() || !out.candidates.empty()) {
      co_await apply_media(std::move(out.descriptions), std::move(out.candidates));
    }
    if (!ended) co_return true;
    if (ended->action == LeaveAction::Disconnect) {
      finish(ended->reason);
      co_return false;
    }
    co_return co_await recover(ended->action, ended->reason, messages);
  }

  void deliver_locked(Output& out) {
    if (closed_) return;
    if (socket_) {
      for (auto& bytes : out.send) socket_->send(std::move(bytes));
    }
    for (const auto& answer : out.answers) {
      auto it = pending_.find(answer.request_id);
      if (it == pending_.end()) continue;
      it->second.send(answer);
      pending_.erase(it);
    }
    for (auto& accepted : out.tracks_accepted) {
      auto it = pending_tracks_.find(accepted.cid);
      if (it == pending_tracks_.end()) continue;
      it->second.send(accepted);
      pending_tracks_.erase(it);
    }
    if (events_) {
      for (auto& event : out.events) events_->send(std::move(event));
    }
  }

  std::vector<std::string> ice_server_urls() const {
    std::lock_guard lock(mutex_);
    return session_.join_info().ice_server_urls;
  }

  void make_links(const std::vector<std::string>& ice) {
    std::weak_ptr<Core> weak = weak_from_this();
    auto trickle_to = [weak](SignalTarget target) {
      return [weak, target](std::string json) {
        if (auto core = weak.lock()) {
          std::lock_guard lock(core->mutex_);
          if (core->socket_ && !core->closed_) core->socket_->send(SignalSession::trickle(json, target));
        }
      };
    };
    LinkCallbacks publisher_callbacks;
    publisher_callbacks.on_candidate = trickle_to(SignalTarget::Publisher);
    LinkCallbacks subscriber_callbacks;
    subscriber_callbacks.on_candidate = trickle_to(SignalTarget::Subscriber);
    subscriber_callbacks.on_remote_audio = [weak](std::string stream_id, std::string track_id,
                                                  std::shared_ptr<RemoteAudio> audio) {
      if (auto core = weak.lock()) core->on_remote_audio(stream_id, track_id, std::move(audio));
    };
    subscriber_callbacks.on_remote_gone = [weak](std::string track_id) {
      if (auto core = weak.lock()) core->on_remote_gone(track_id);
    };
    std::string error;
    std::shared_ptr<PeerLink> publisher(PeerLink::create({ice, true}, std::move(publisher_callbacks), error));
    std::shared_ptr<PeerLink> subscriber(PeerLink::create({ice, false}, std::move(subscriber_callbacks), error));
    std::lock_guard lock(mutex_);
    publisher_ = std::move(publisher);
    subscriber_ = std::move(subscriber);
  }

  // Runs on libwebrtc's signalling thread.
  void on_remote_audio(const std::string& stream_id, const std::string& track_id, std::shared_ptr<RemoteAudio> audio) {
    // The msid names "<participant sid>|<track sid>"; older servers give the track sid as id.
    const auto bar = stream_id.find('|');
    const std::string sid = bar == std::string::npos ? track_id : stream_id.substr(bar + 1);
    std::lock_guard lock(mutex_);
    if (closed_) return;
    auto found = session_.find_track(sid);
    TrackPublicationInfo publication;
    std::string identity;
    if (found) {
      identity = found->first;
      publication = found->second;
    } else {
      publication.sid = sid;
    }
    auto track = std::make_shared<SubscribedTrack>(sid, publication.name, identity, std::move(audio));
    subscribed_[track_id] = SubscribedEntry{track, publication, identity};
    if (events_) events_->send(TrackSubscribed{track, publication, identity});
  }

  void on_remote_gone(const std::string& track_id) {
    std::lock_guard lock(mutex_);
    auto it = subscribed_.find(track_id);
    if (it == subscribed_.end()) return;
    it->second.track->end();
    if (events_ && !closed_) {
      events_->send(TrackUnsubscribed{it->second.track, it->second.publication, it->second.identity});
    }
    subscribed_.erase(it);
  }

  // Ends remote audio and the peer connections (outside the room's lock: closing a connection
  // waits for libwebrtc's signalling thread, whose callbacks take that lock).
  // With `report_unsubscribed` (a full rejoin: the room goes on) the remote tracks are
  // reported unsubscribed.
  void drop_media(bool report_unsubscribed = false) {
    std::shared_ptr<PeerLink> publisher;
    std::shared_ptr<PeerLink> subscriber;
    std::map<std::string, SubscribedEntry> subscribed;
    {
      std::lock_guard lock(mutex_);
      publisher = std::move(publisher_);
      subscriber = std::move(subscriber_);
      subscribed.swap(subscribed_);
      publisher_answered_.reset();  // an offer of the old connection gets no answer
    }
    for (auto& [id, entry] : subscribed) entry.track->end();
    if (report_unsubscribed) {
      std::lock_guard lock(mutex_);
      for (auto& [id, entry] : subscribed) {
        if (events_ && !closed_) events_->send(TrackUnsubscribed{entry.track, entry.publication, entry.identity});
      }
    }
    publisher.reset();
    subscriber.reset();
  }

  // Offers on the publisher connection and waits until the server's answer is applied.
  rt::Task<std::optional<RoomError>> negotiate_publisher(const std::shared_ptr<PeerLink>& publisher, bool ice_restart) {
    auto offer = co_await publisher->offer(ice_restart);
    if (offer.index() != 0) co_return RoomError{RoomErrorKind::Internal, std::get<1>(offer)};
    auto [done, answered] = rt::oneshot<std::string>();
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
      publisher_answered_.emplace(std::move(done));
      if (socket_) socket_->send(SignalSession::offer(std::get<0>(offer), ++offer_id_));
    }
    auto result = co_await rt::with_timeout(kPublishTimeout, answered.recv());
    if (!result) co_return RoomError{RoomErrorKind::Timeout, "the server did not answer the publisher offer in time"};
    if (!result->has_value()) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
    if (!(*result)->empty()) co_return RoomError{RoomErrorKind::Internal, **result};
    co_return std::nullopt;
  }

  static rt::Task<void> restart_publisher(std::shared_ptr<Core> self) {
    auto guard = co_await self->publish_mutex_.lock();
    std::shared_ptr<PeerLink> publisher;
    {
      std::lock_guard lock(self->mutex_);
      publisher = self->publisher_;
    }
    if (publisher) (void)co_await self->negotiate_publisher(publisher, true);
  }

  // After a full rejoin the server knows none of our tracks: announces each again (muted ones
  // as muted), adds them to the new publisher connection and offers them in one go. A track the
  // server does not take again stays out; its publication keeps the old id.
  static rt::Task<void> republish(std::shared_ptr<Core> self) {
    auto guard = co_await self->publish_mutex_.lock();
    struct Pending {
      std::string cid;
      EngineSource engine;
      TrackPublishOptions options;
      bool muted = false;
      rt::OneshotReceiver<TrackAccepted> accepted;
    };
    std::vector<Pending> pending;
    std::shared_ptr<PeerLink> publisher;
    std::string stream_id;
    {
      std::lock_guard lock(self->mutex_);
      if (self->closed_ || !self->socket_ || !self->publisher_) co_return;
      publisher = self->publisher_;
      stream_id = self->session_.join_info().participant_sid;
      for (const auto& [cid, published] : self->published_) {
        const EngineSource engine = engine_source(published.track);
        const TrackKind kind = engine.video != nullptr ? TrackKind::Video : TrackKind::Audio;
        const VideoResolution resolution = engine.video != nullptr ? engine.video->resolution() : VideoResolution{};
        auto [accept, accepted] = rt::oneshot<TrackAccepted>();
        self->pending_tracks_.insert_or_assign(cid, std::move(accept));
        self->socket_->send(
            SignalSession::add_track(cid, published.track.name, kind, published.options, published.muted, resolution));
        pending.push_back(Pending{cid, engine, published.options, published.muted, std::move(accepted)});
      }
    }
    bool added_any = false;
    for (auto& track : pending) {
      auto answer = co_await rt::with_timeout(kPublishTimeout, track.accepted.recv());
      if (!answer || !answer->has_value()) continue;
      std::string error;
      if (!add_to_link(*publisher, track.engine, track.options, track.cid, stream_id, error)) continue;
      added_any = true;
      bool muted = track.muted;
      {
        std::lock_guard lock(self->mutex_);
        auto it = self->published_.find(track.cid);
        if (it == self->published_.end()) continue;
        it->second.sid = (*answer)->publication.sid;
        if (auto publication = it->second.publication.lock()) publication->rebind(it->second.sid);
        // A mute while the track was being announced went out under the old id.
        muted = it->second.muted;
        if (muted != track.muted && self->socket_) self->socket_->send(SignalSession::mute(it->second.sid, muted));
      }
      if (muted) publisher->set_track_enabled(track.cid, false);
    }
    if (added_any) (void)co_await self->negotiate_publisher(publisher, false);
  }

  // Carries out what the session asked of the peer connections.
  rt::Task<void> apply_media(std::vector<RemoteDescription> descriptions, std::vector<RemoteCandidate> candidates) {
    std::shared_ptr<PeerLink> publisher;
    std::shared_ptr<PeerLink> subscriber;
    {
      std::lock_guard lock(mutex_);
      publisher = publisher_;
      subscriber = subscriber_;
    }
    for (auto& description : descriptions) {
      if (description.target == SignalTarget::Subscriber && subscriber) {
        auto answer = co_await subscriber->answer(description.sdp);
        std::lock_guard lock(mutex_);
        if (answer.index() == 0 && socket_ && !closed_) {
          socket_->send(SignalSession::answer(std::get<0>(answer), description.id));
        }
      } else if (description.target == SignalTarget::Publisher && publisher) {
        auto applied = co_await publisher->accept_answer(description.sdp);
        std::lock_guard lock(mutex_);
        if (publisher_answered_) {
          publisher_answered_->send(applied.index() == 0 ? std::string() : std::get<1>(applied));
          publisher_answered_.reset();
        }
      }
    }
    for (const auto& candidate : candidates) {
      auto& link = candidate.target == SignalTarget::Publisher ? publisher : subscriber;
      if (link) (void)link->add_candidate(candidate.candidate_json);
    }
  }

  // The last event of a room the server (or the network) ended.
  void finish(DisconnectReason reason) {
    {
      std::lock_guard lock(mutex_);
      if (closed_) return;
      closed_ = true;
      pending_.clear();
      pending_tracks_.clear();
      publisher_answered_.reset();
      if (socket_) socket_->abort();
    }
    drop_media();
    std::lock_guard lock(mutex_);
    if (events_) events_->send(Disconnected{reason});
    events_.reset();
  }

  // Gets a lost connection back: a resume of the same session where the server allows it,
  // else (or when the server asks for it) a full rejoin. Reports Reconnecting, then Reconnected
  // or, when every attempt failed, Disconnected.
  rt::Task<bool> recover(LeaveAction action, DisconnectReason reason, rt::Receiver<std::string>& messages) {
    std::string participant_sid;
    bool resume = action == LeaveAction::Resume;
    {
      std::lock_guard lock(mutex_);
      if (closed_) co_return false;
      reconnecting_ = true;
      if (socket_) socket_->abort();
      if (events_) events_->send(Reconnecting{});
      participant_sid = session_.join_info().participant_sid;
      resume = resume && session_.join_info().resume_allowed;
      if (!session_.refreshed_token().empty()) token_ = session_.refreshed_token();
    }
    for (const auto delay : kRetryDelays) {
      if (delay.count() > 0) co_await rt::sleep_for(delay);
      if (is_closed()) co_return false;
      std::string token;
      {
        std::lock_guard lock(mutex_);
        token = token_;
      }
      auto url = signalling_url(url_, token, options_, resume ? participant_sid : std::string());
      if (!url) break;
      SignalSession fresh;
      SignalSession* session = &fresh;
      std::optional<SignalSession> resumed;
      if (resume) {
        std::lock_guard lock(mutex_);
        resumed.emplace(session_);
        resumed->begin_resume(steady_now());
        session = &*resumed;
      }
      auto opened = co_await open_signalling(io_, *url, *session);
      if (auto* error = std::get_if<RoomError>(&opened)) {
        if (error->kind == RoomErrorKind::Refused) resume = false;  // the session is gone: rejoin
        continue;
      }
      Opened& up = std::get<Opened>(opened);
      if (!resume) {
        // A new session: the old connections lead nowhere. New ones are in place before the
        // driver reads the new session's offer.
        drop_media(true);
        make_links(session->join_info().ice_server_urls);
      }
      bool restart = false;
      bool again = false;
      {
        std::lock_guard lock(mutex_);
        if (closed_) {
          up.socket->abort();
          co_return false;
        }
        if (!resume) report_rejoin_differences_locked(*session);
        session_ = std::move(*session);
        socket_ = std::move(up.socket);
        messages = std::move(up.messages);
        reconnecting_ = false;
        if (events_) events_->send(Reconnected{});
        deliver_locked(up.first);
        // The media path may have moved with the socket: restart ICE on what we send. After a
        // full rejoin the server knows none of our tracks: publish them again.
        restart = resume && published_any_locked();
        again = !resume && !published_.empty();
      }
      // Not awaited here (the server's answers come through this driver), and started outside
      // the lock: a spawned task runs its first steps at once, on this thread.
      if (restart) rt::spawn(io_, restart_publisher(shared_from_this()));
      if (again) rt::spawn(io_, republish(shared_from_this()));
      co_return true;
    }
    finish(reason);
    co_return false;
  }

  // After a full rejoin the room may have changed while we were away.
  void report_rejoin_differences_locked(const SignalSession& next) {
    if (!events_) return;
    const auto before = session_.remote_participants();
    const auto after = next.remote_participants();
    auto has = [](const std::vector<RemoteParticipantInfo>& list, const std::string& identity) {
      return std::any_of(list.begin(), list.end(), [&](const auto& p) { return p.identity == identity; });
    };
    for (const auto& p : before) {
      if (!has(after, p.identity)) events_->send(ParticipantDisconnected{p});
    }
    for (const auto& p : after) {
      if (!has(before, p.identity)) events_->send(ParticipantConnected{p});
    }
  }

  const rt::Executor io_;
  const std::string url_;
  const RoomOptions options_;
  mutable std::mutex mutex_;
  std::string token_;                                            // guarded by mutex_
  SignalSession session_;                                        // guarded by mutex_
  std::unique_ptr<WebSocket> socket_;                            // guarded by mutex_
  std::optional<rt::Sender<RoomEvent>> events_;                  // guarded by mutex_
  std::optional<rt::Receiver<int>> driver_ended_;                // guarded by mutex_
  std::map<std::uint32_t, rt::OneshotSender<RequestAnswered>> pending_;  // guarded by mutex_
  bool closed_ = false;                                          // guarded by mutex_
  bool reconnecting_ = false;                                    // guarded by mutex_

  struct SubscribedEntry {
    std::shared_ptr<SubscribedTrack> track;
    TrackPublicationInfo publication;
    std::string identity;
  };
  bool published_any_locked() const { return track_counter_ > 0; }

  // A track this room publishes, kept to publish it again after a full rejoin.
  struct PublishedTrack {
    LocalTrack track;  // its name, and its source kept alive
    TrackPublishOptions options;
    std::string sid;  // the server's id in the current session
    bool muted = false;
    std::weak_ptr<Publication> publication;
  };

  rt::AsyncMutex publish_mutex_;  // one publisher negotiation at a time
  std::shared_ptr<PeerLink> publisher_;                                  // guarded by mutex_
  std::shared_ptr<PeerLink> subscriber_;                                 // guarded by mutex_
  std::map<std::string, rt::OneshotSender<TrackAccepted>> pending_tracks_;  // guarded by mutex_
  std::optional<rt::OneshotSender<std::string>> publisher_answered_;     // guarded by mutex_
  std::map<std::string, SubscribedEntry> subscribed_;                    // guarded by mutex_, by track id
  std::map<std::string, PublishedTrack> published_;                      // guarded by mutex_, by cid
  std::uint32_t track_counter_ = 0;                                      // guarded by mutex_
  std::uint32_t offer_id_ = 0;                                           // guarded by mutex_
};

void Publication::set_muted(bool muted) {
  if (muted_.exchange(muted) == muted) return;
  if (auto core = core_.lock()) core->send_mute(cid_, muted);
}

class LocalSide final : public LocalParticipant {
 public:
  explicit LocalSide(std::shared_ptr<Core> core) : core_(std::move(core)) {}

  std::string identity() const override { return core_->identity(); }
  std::string name() const override { return core_->name(); }
  bool is_speaking() const override { return core_->speaking(); }
  Attributes attributes() const override { return core_->attributes(); }
  rt::Task<RoomResult<std::shared_ptr<LocalTrackPublication>>> publish_track(LocalTrack track,
                                                                              TrackPublishOptions options) override {
    return core_->publish(std::move(track), std::move(options));
  }
  rt::Task<RoomResult<Done>> set_attributes(Attributes attributes) override {
    return core_->set_attributes(std::move(attributes));
  }

 private:
  std::shared_ptr<Core> core_;
};

class SignallingRoom final : public Room {
 public:
  explicit SignallingRoom(std::shared_ptr<Core> core) : core_(core), local_(std::move(core)) {}
  ~SignallingRoom() override { core_->abandon(); }

  std::string name() const override { return core_->room_name(); }
  LocalParticipant& local_participant() override { return local_; }
  std::vector<RemoteParticipantInfo> remote_participants() const override { return core_->remote_participants(); }
  rt::Task<RoomResult<SessionStats>> get_stats() override { return core_->get_stats(); }
  rt::Task<RoomResult<Done>> close() override { return core_->close(); }

 private:
  std::shared_ptr<Core> core_;
  LocalSide local_;
};

}  // namespace

std::string signal_target(const std::string& token, const RoomOptions& options, const std::string& resume_sid) {
  std::string target = "rtc?access_token=" + url_escape(token) + "&protocol=" + std::to_string(kProtocolVersion) +
                       "&auto_subscribe=" + (options.auto_subscribe ? "1" : "0") +
                       "&adaptive_stream=" + (options.adaptive_stream ? "1" : "0") + "&sdk=cpp&version=0.1.0&os=linux";
  if (!resume_sid.empty()) target += "&reconnect=1&sid=" + url_escape(resume_sid);
  return target;
}

rt::Task<RoomResult<Connection>> connect_signalling_room(rt::Executor io, std::string url, std::string token,
                                                         RoomOptions options) {
  auto parsed = signalling_url(url, token, options, {});
  if (!parsed) co_return RoomError{RoomErrorKind::Internal, std::string(kBadUrlText)};
  SignalSession session;
  auto opened = co_await open_signalling(io, *parsed, session);
  if (auto* error = std::get_if<RoomError>(&opened)) co_return *error;
  auto core = std::make_shared<Core>(io, url, token, options);
  auto events = core->start(std::move(session), std::move(std::get<Opened>(opened)));
  co_return Connection{std::make_shared<SignallingRoom>(std::move(core)), std::move(events)};
}

}  // namespace morvo::platform::room::livekit

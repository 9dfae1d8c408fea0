#include "platform/room/livekit/room_media.h"

#include <atomic>
#include <chrono>
#include <variant>

#include "async/spawn.h"
#include "async/time.h"
#include "platform/room/livekit/livekit_room.h"
#include "platform/room/livekit/webrtc/audio_bridge.h"
#include "platform/room/livekit/webrtc/peer_link.h"
#include "platform/room/livekit/webrtc/video_bridge.h"

namespace morvo::platform::room::livekit {

namespace {

using namespace std::chrono_literals;

constexpr auto kPublishTimeout = 10s;
constexpr std::string_view kPublishTimeoutText = "the server did not accept the track in time";
constexpr std::string_view kSessionLostText =
    "the connection to the server was lost before it took the track";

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

bool is_stereo(const EngineSource& engine) {
  return engine.audio != nullptr && engine.audio->channels() == 2;
}

// Sends the track's source on `publisher` under the client track id `cid`.
bool add_to_link(PeerLink& publisher, const EngineSource& engine,
                 const TrackPublishOptions& options, const std::string& cid,
                 const std::string& stream_id, std::string& error) {
  return engine.video != nullptr
             ? publisher.add_video_track(*engine.video, cid, stream_id, options.video_codec,
                                         options.video_encoding, error)
             : publisher.add_audio_track(*engine.audio, cid, stream_id, error);
}

// The add-track request announcing `track` under the client track id `cid`.
std::string announcement(const std::string& cid, const LocalTrack& track,
                         const TrackPublishOptions& options, bool muted) {
  const EngineSource engine = engine_source(track);
  const TrackKind kind = engine.video != nullptr ? TrackKind::Video : TrackKind::Audio;
  const VideoResolution resolution =
      engine.video != nullptr ? engine.video->resolution() : VideoResolution{};
  return SignalSession::add_track(cid, track.name, kind, options, muted, resolution,
                                  is_stereo(engine));
}

}  // namespace

class SubscribedTrack final : public RemoteTrack {
 public:
  SubscribedTrack(std::string sid, std::string name, std::string identity,
                  std::shared_ptr<RemoteAudio> audio)
      : sid_(std::move(sid)),
        name_(std::move(name)),
        identity_(std::move(identity)),
        audio_(std::move(audio)) {}
  std::string sid() const override { return sid_; }
  std::string name() const override { return name_; }
  TrackKind kind() const override { return TrackKind::Audio; }
  std::string participant_identity() const override { return identity_; }
  RoomResult<async::Receiver<AudioFrame>> open_audio_stream(std::uint32_t sample_rate_hz,
                                                            std::uint32_t channels) override {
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
  Publication(std::weak_ptr<RoomMedia> media, std::string sid, std::string cid, std::string name,
              TrackKind kind)
      : media_(std::move(media)),
        sid_(std::move(sid)),
        cid_(std::move(cid)),
        name_(std::move(name)),
        kind_(kind) {}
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
  TrackKind kind() const override { return kind_; }
  void mute() override { set_muted(true); }
  void unmute() override { set_muted(false); }
  bool is_muted() const override { return muted_.load(); }

 private:
  void set_muted(bool muted) {
    if (muted_.exchange(muted) == muted) return;
    if (auto media = media_.lock()) media->set_muted(cid_, muted);
  }

  std::weak_ptr<RoomMedia> media_;
  mutable std::mutex mutex_;
  std::string sid_;  // guarded by mutex_
  const std::string cid_;
  const std::string name_;
  const TrackKind kind_;
  std::atomic<bool> muted_{false};
};

RoomMedia::RoomMedia(async::Executor io, MediaHost host)
    : io_(std::move(io)), host_(std::move(host)) {}

RoomMedia::~RoomMedia() = default;

void RoomMedia::make_links(const std::vector<std::string>& ice) {
  std::weak_ptr<RoomMedia> weak = weak_from_this();
  auto trickle_to = [weak](SignalTarget target) {
    return [weak, target](std::string json) {
      if (auto media = weak.lock()) (void)media->host_.send(SignalSession::trickle(json, target));
    };
  };
  LinkCallbacks publisher_callbacks;
  publisher_callbacks.on_candidate = trickle_to(SignalTarget::Publisher);
  LinkCallbacks subscriber_callbacks;
  subscriber_callbacks.on_candidate = trickle_to(SignalTarget::Subscriber);
  subscriber_callbacks.on_remote_audio = [weak](std::string stream_id, std::string track_id,
                                                std::shared_ptr<RemoteAudio> audio) {
    if (auto media = weak.lock()) media->on_remote_audio(stream_id, track_id, std::move(audio));
  };
  subscriber_callbacks.on_remote_gone = [weak](std::string track_id) {
    if (auto media = weak.lock()) media->on_remote_gone(track_id);
  };
  // Runs on libwebrtc's signalling thread: only marks the failure, which the room's driver
  // picks up.
  const std::uint32_t generation = ++links_generation_;
  link_failed_ = false;
  auto on_state = [weak, generation](LinkState state) {
    if (state != LinkState::Failed) return;
    if (auto media = weak.lock(); media && media->links_generation_ == generation)
      media->link_failed_ = true;
  };
  publisher_callbacks.on_state = on_state;
  subscriber_callbacks.on_state = on_state;
  std::string error;
  std::shared_ptr<PeerLink> publisher(
      PeerLink::create({ice, true}, std::move(publisher_callbacks), error));
  std::shared_ptr<PeerLink> subscriber(
      PeerLink::create({ice, false}, std::move(subscriber_callbacks), error));
  {
    std::lock_guard lock(mutex_);
    publisher_.swap(publisher);
    subscriber_.swap(subscriber);
  }
  // Links replaced here close outside the lock: closing waits for the signalling thread, whose
  // callbacks take it.
}

void RoomMedia::drop(bool report_unsubscribed) {
  std::shared_ptr<PeerLink> publisher;
  std::shared_ptr<PeerLink> subscriber;
  std::map<std::string, SubscribedEntry> subscribed;
  {
    std::lock_guard lock(mutex_);
    publisher = std::move(publisher_);
    subscriber = std::move(subscriber_);
    subscribed.swap(subscribed_);
    // The session these waits belong to is over: its answers can never come, and a republish
    // waiting for them would hold up the next session's.
    pending_tracks_.clear();
    publisher_answered_.reset();  // an offer of the old connection gets no answer
  }
  for (auto& [id, entry] : subscribed) entry.track->end();
  if (report_unsubscribed) {
    for (auto& [id, entry] : subscribed)
      host_.emit(TrackUnsubscribed{entry.track, entry.publication, entry.identity});
  }
  publisher.reset();
  subscriber.reset();
}

void RoomMedia::fail_waits() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  pending_tracks_.clear();
  publisher_answered_.reset();
  for (auto& [cid, published] : published_) published.caller.reset();
}

class RoomMedia::InFlight {
 public:
  InFlight(RoomMedia& media, std::string cid) : media_(media), cid_(std::move(cid)) {}
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight() {
    std::lock_guard lock(media_.mutex_);
    auto it = media_.published_.find(cid_);
    if (it != media_.published_.end() && it->second.caller) media_.published_.erase(it);
  }

 private:
  RoomMedia& media_;
  const std::string cid_;
};

bool RoomMedia::session_replaced(const std::shared_ptr<PeerLink>& publisher) const {
  std::lock_guard lock(mutex_);
  return !closed_ && publisher_ != publisher;
}

void RoomMedia::fail_caller(const std::string& cid, RoomError error) {
  std::optional<async::OneshotSender<PublishResult>> caller;
  {
    std::lock_guard lock(mutex_);
    auto it = published_.find(cid);
    if (it == published_.end() || !it->second.caller) return;
    caller = std::move(it->second.caller);
    published_.erase(it);
  }
  caller->send(std::move(error));
}

async::Task<PublishResult> RoomMedia::publish(LocalTrack track, TrackPublishOptions options) {
  const EngineSource engine = engine_source(track);
  const WebRtcVideoSource* video = engine.video;
  if (engine.audio == nullptr && video == nullptr) {
    co_return RoomError{RoomErrorKind::Internal, "the track's source is not this client's"};
  }
  const TrackKind kind = video != nullptr ? TrackKind::Video : TrackKind::Audio;
  auto guard = co_await publish_mutex_.lock();
  auto [accept, accepted] = async::oneshot<TrackAccepted>();
  auto [caller, republished] = async::oneshot<PublishResult>();
  std::string cid;
  std::shared_ptr<PeerLink> publisher;
  const std::string stream_id = host_.participant_sid();
  {
    std::lock_guard lock(mutex_);
    cid = "TR_local" + std::to_string(++track_counter_);
    pending_tracks_.emplace(cid, Announcement{cid, std::move(accept)});
    published_.emplace(cid, PublishedTrack{track, options, {}, false, {}, std::move(caller)});
    publisher = publisher_;
  }
  const InFlight in_flight(*this, cid);
  if (!host_.send(announcement(cid, track, options, false))) {
    std::lock_guard lock(mutex_);
    pending_tracks_.erase(cid);
    co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
  }
  auto answer = co_await async::with_timeout(kPublishTimeout, accepted.recv());
  if (!answer) co_return RoomError{RoomErrorKind::Timeout, std::string(kPublishTimeoutText)};
  // The wait fails when the session is dropped: the room closes, or a full rejoin replaces it.
  bool cut_off = !answer->has_value() || session_replaced(publisher);
  // The id the server took the track by: a resume may have announced it again under a new one.
  const std::string link_cid = cut_off ? std::string() : (*answer)->cid;
  if (!cut_off) {
    std::string error;
    if (!publisher || !add_to_link(*publisher, engine, options, link_cid, stream_id, error)) {
      if (!session_replaced(publisher)) {
        co_return RoomError{RoomErrorKind::Internal,
                            error.empty() ? std::string(kMediaUnavailableText) : error};
      }
      cut_off = true;
    }
  }
  if (!cut_off) {
    auto failed = co_await negotiate_publisher(publisher, false);
    if (!failed) {
      const std::string sid = (*answer)->publication.sid;
      auto publication =
          std::make_shared<Publication>(weak_from_this(), sid, cid, track.name, kind);
      std::lock_guard lock(mutex_);
      auto it = published_.find(cid);
      if (it != published_.end()) {
        it->second.sid = sid;
        it->second.link_cid = link_cid;
        it->second.publication = publication;
        it->second.caller.reset();
      }
      co_return publication;
    }
    if (!session_replaced(publisher)) co_return *failed;
  }
  // The rejoin's republish announces the track on the new session with the others, and answers
  // here; it needs the publish lock.
  { const auto released = std::move(guard); }
  auto outcome = co_await republished.recv();
  if (!outcome) co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
  co_return std::move(*outcome);
}

void RoomMedia::track_accepted(TrackAccepted accepted) {
  std::lock_guard lock(mutex_);
  auto it = pending_tracks_.find(accepted.cid);
  if (it == pending_tracks_.end()) return;
  it->second.accept.send(std::move(accepted));
  pending_tracks_.erase(it);
}

void RoomMedia::set_muted(const std::string& cid, bool muted) {
  std::lock_guard order(mute_mutex_);
  std::string sid;
  {
    std::lock_guard lock(mutex_);
    auto it = published_.find(cid);
    if (it == published_.end()) return;
    it->second.muted = muted;
    sid = it->second.sid;
  }
  if (!host_.send(SignalSession::mute(sid, muted))) return;
  // The track takes the state as it is now, under the lock, so that the last change wins
  // however mutes from several threads and a republish interleave. set_track_enabled only
  // hands the change to the signalling thread and never waits, so the lock may be held.
  std::lock_guard lock(mutex_);
  auto it = published_.find(cid);
  if (it != published_.end() && publisher_)
    publisher_->set_track_enabled(it->second.link_cid, !it->second.muted);
}

void RoomMedia::on_remote_audio(const std::string& stream_id, const std::string& track_id,
                                std::shared_ptr<RemoteAudio> audio) {
  // The msid names "<participant sid>|<track sid>"; older servers give the track sid as id.
  const auto bar = stream_id.find('|');
  const std::string sid = bar == std::string::npos ? track_id : stream_id.substr(bar + 1);
  auto found = host_.find_track(sid);
  TrackPublicationInfo publication;
  std::string identity;
  if (found) {
    identity = found->first;
    publication = found->second;
  } else {
    publication.sid = sid;
  }
  auto track = std::make_shared<SubscribedTrack>(sid, publication.name, identity, std::move(audio));
  {
    std::lock_guard lock(mutex_);
    subscribed_[track_id] = SubscribedEntry{track, publication, identity};
  }
  host_.emit(TrackSubscribed{track, publication, identity});
}

void RoomMedia::on_remote_gone(const std::string& track_id) {
  SubscribedEntry entry;
  {
    std::lock_guard lock(mutex_);
    auto it = subscribed_.find(track_id);
    if (it == subscribed_.end()) return;
    entry = std::move(it->second);
    subscribed_.erase(it);
  }
  entry.track->end();
  host_.emit(TrackUnsubscribed{entry.track, entry.publication, entry.identity});
}

async::Task<std::optional<RoomError>> RoomMedia::negotiate_publisher(
    const std::shared_ptr<PeerLink>& publisher, bool ice_restart) {
  for (;;) {
    auto offer = co_await publisher->offer(ice_restart);
    if (offer.index() != 0) co_return RoomError{RoomErrorKind::Internal, std::get<1>(offer)};
    auto [done, answered] = async::oneshot<std::string>();
    std::uint32_t id = 0;
    {
      std::lock_guard lock(mutex_);
      // A connection that a full rejoin replaced: no server will answer its offer.
      if (publisher_ != publisher)
        co_return RoomError{RoomErrorKind::Connection, std::string(kSessionLostText)};
      publisher_answered_.emplace(std::move(done));
      id = ++offer_id_;
    }
    if (!host_.send(SignalSession::offer(std::get<0>(offer), id))) {
      std::lock_guard lock(mutex_);
      publisher_answered_.reset();
      co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
    }
    auto result = co_await async::with_timeout(kPublishTimeout, answered.recv());
    if (!result)
      co_return RoomError{RoomErrorKind::Timeout,
                          "the server did not answer the publisher offer in time"};
    if (!result->has_value()) {
      std::lock_guard lock(mutex_);
      // The room closed, or a full rejoin replaced the connection; else a resume gave the wait
      // up, and the offer goes again on the new socket: with the ICE restart the resume needs
      // when the link has an ICE session with the server, else (its first offer) as it was.
      if (closed_ || publisher_ != publisher)
        co_return RoomError{RoomErrorKind::Closed, std::string(kClosedText)};
      ice_restart = publisher->answered();
      continue;
    }
    if (!(*result)->empty()) co_return RoomError{RoomErrorKind::Internal, **result};
    co_return std::nullopt;
  }
}

async::Task<void> RoomMedia::apply(std::vector<RemoteDescription> descriptions,
                                   std::vector<RemoteCandidate> candidates) {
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
      if (answer.index() == 0)
        (void)host_.send(SignalSession::answer(std::get<0>(answer), description.id));
    } else if (description.target == SignalTarget::Publisher && publisher) {
      {
        std::lock_guard lock(mutex_);
        // The answer to an offer that a resume gave up (it went out again): a later one comes.
        // Servers that number no answers give 0.
        if (description.id != 0 && description.id != offer_id_) continue;
      }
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

void RoomMedia::after_resume() {
  bool published_any = false;
  bool offer_given_up = false;
  std::vector<std::string> announcements;
  {
    std::lock_guard order(mute_mutex_);
    std::vector<std::pair<std::string, bool>> mutes;  // server track id, muted
    {
      std::lock_guard lock(mutex_);
      published_any = track_counter_ > 0;
      for (const auto& [cid, published] : published_) {
        if (!published.sid.empty()) mutes.emplace_back(published.sid, published.muted);
      }
      announcements = announce_again_locked();
      // The offer waiting for its answer may have gone with the socket, or its answer did: the
      // negotiation makes it again (negotiate_publisher), and a late answer to it is left out.
      if (publisher_answered_) {
        publisher_answered_.reset();
        ++offer_id_;
        offer_given_up = true;
      }
    }
    for (const auto& [sid, muted] : mutes) {
      if (!host_.send(SignalSession::mute(sid, muted))) break;
    }
  }
  for (auto& request : announcements) {
    if (!host_.send(std::move(request))) break;
  }
  // The negotiation that offers again restarts ICE itself, where there is an ICE session.
  if (published_any && !offer_given_up) async::spawn(io_, restart_publisher(shared_from_this()));
}

// A server answers an add-track request only once per client track id: the same id again is
// queued behind the first, never answered while that one is pending (livekit-server's
// ParticipantImpl.addPendingTrackLocked), and nothing lost with a socket is sent again on the
// resume. A new id gets an answer of its own; the old request stays pending there, unused.
std::vector<std::string> RoomMedia::announce_again_locked() {
  std::vector<std::string> requests;
  std::map<std::string, Announcement> renamed;
  for (auto& [announced, pending] : pending_tracks_) {
    auto it = published_.find(pending.cid);
    if (it == published_.end()) continue;  // its publish call gave up
    std::string cid = "TR_local" + std::to_string(++track_counter_);
    requests.push_back(announcement(cid, it->second.track, it->second.options, it->second.muted));
    renamed.emplace(std::move(cid), std::move(pending));
  }
  pending_tracks_.swap(renamed);
  return requests;
}

void RoomMedia::after_rejoin() {
  bool published_any = false;
  std::uint32_t rejoin = 0;
  {
    std::lock_guard lock(mutex_);
    published_any = !published_.empty();
    rejoin = ++rejoins_;
  }
  if (published_any) async::spawn(io_, republish(shared_from_this(), rejoin));
}

async::Task<void> RoomMedia::restart_publisher(std::shared_ptr<RoomMedia> self) {
  auto guard = co_await self->publish_mutex_.lock();
  std::shared_ptr<PeerLink> publisher;
  {
    std::lock_guard lock(self->mutex_);
    publisher = self->publisher_;
  }
  if (publisher) (void)co_await self->negotiate_publisher(publisher, true);
}

// After a full rejoin the server knows none of our tracks: announces each again (muted ones as
// muted), adds them to the new publisher connection and offers them in one go. A track the
// server does not take again stays out; its publication keeps the old id. A track whose publish
// call the rejoin cut off goes the same way, and the call gets its publication once the server
// has it (or the error). One that got here after a newer rejoin leaves the work, and the calls,
// to that rejoin's own republish.
async::Task<void> RoomMedia::republish(std::shared_ptr<RoomMedia> self, std::uint32_t rejoin) {
  auto guard = co_await self->publish_mutex_.lock();
  struct Pending {
    std::string cid;
    EngineSource engine;
    TrackPublishOptions options;
    async::OneshotReceiver<TrackAccepted> accepted;
  };
  std::vector<Pending> pending;
  std::vector<std::string> requests;
  std::shared_ptr<PeerLink> publisher;
  const std::string stream_id = self->host_.participant_sid();
  std::vector<std::string> unserved;  // calls cut off, when there is no connection to send on
  {
    std::lock_guard lock(self->mutex_);
    if (self->rejoins_ != rejoin) co_return;
    publisher = self->publisher_;
    for (const auto& [cid, published] : self->published_) {
      if (!publisher) {
        if (published.caller) unserved.push_back(cid);
        continue;
      }
      auto [accept, accepted] = async::oneshot<TrackAccepted>();
      self->pending_tracks_.insert_or_assign(cid, Announcement{cid, std::move(accept)});
      requests.push_back(announcement(cid, published.track, published.options, published.muted));
      pending.push_back(
          Pending{cid, engine_source(published.track), published.options, std::move(accepted)});
    }
  }
  // The engine could not make the new connection: they fail as they would have on the old one.
  for (const auto& cid : unserved) {
    self->fail_caller(cid, RoomError{RoomErrorKind::Internal, std::string(kMediaUnavailableText)});
  }
  if (!publisher) co_return;
  for (auto& request : requests) {
    if (!self->host_.send(std::move(request))) co_return;
  }
  bool added_any = false;
  std::vector<std::string> cut_off;  // added tracks whose publish call waits for them
  for (auto& track : pending) {
    auto answer = co_await async::with_timeout(kPublishTimeout, track.accepted.recv());
    if (!answer) {
      self->fail_caller(track.cid,
                        RoomError{RoomErrorKind::Timeout, std::string(kPublishTimeoutText)});
      continue;
    }
    if (!answer->has_value()) continue;  // a newer rejoin, or the room closed
    {
      std::lock_guard lock(self->mutex_);
      // Its publish call gave up meanwhile: nobody holds the track.
      if (!self->published_.contains(track.cid)) continue;
    }
    // The id the server took it by: a resume may have announced it again under a new one.
    const std::string link_cid = (*answer)->cid;
    std::string error;
    if (!add_to_link(*publisher, track.engine, track.options, link_cid, stream_id, error)) {
      self->fail_caller(track.cid,
                        RoomError{RoomErrorKind::Internal,
                                  error.empty() ? std::string(kMediaUnavailableText) : error});
      continue;
    }
    added_any = true;
    const bool announced_muted = (*answer)->publication.muted;  // as the server took it
    bool muted = announced_muted;
    std::string sid;
    std::lock_guard order(self->mute_mutex_);  // no newer mute may go out between the two
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->published_.find(track.cid);
      if (it == self->published_.end()) continue;
      sid = it->second.sid = (*answer)->publication.sid;
      if (auto publication = it->second.publication.lock()) publication->rebind(sid);
      if (it->second.caller) cut_off.push_back(track.cid);
      muted = it->second.muted;
      it->second.link_cid = link_cid;
      // Under the lock, as in set_muted: a mute racing with this step cannot be undone by it.
      publisher->set_track_enabled(link_cid, !muted);
    }
    // A mute while the track was being announced went out under the old id.
    if (muted != announced_muted) (void)self->host_.send(SignalSession::mute(sid, muted));
  }
  if (!added_any) co_return;
  const auto failed = co_await self->negotiate_publisher(publisher, false);
  // A newer rejoin took over: the tracks are still listed, and its republish answers the calls.
  if (failed && self->session_replaced(publisher)) co_return;
  for (const auto& cid : cut_off) {
    if (failed) {
      self->fail_caller(cid, *failed);
      continue;
    }
    std::optional<async::OneshotSender<PublishResult>> caller;
    std::shared_ptr<Publication> publication;
    {
      std::lock_guard lock(self->mutex_);
      auto it = self->published_.find(cid);
      if (it == self->published_.end() || !it->second.caller) continue;
      const TrackKind kind =
          engine_source(it->second.track).video != nullptr ? TrackKind::Video : TrackKind::Audio;
      publication =
          std::make_shared<Publication>(self, it->second.sid, cid, it->second.track.name, kind);
      it->second.publication = publication;
      caller = std::move(it->second.caller);
      it->second.caller.reset();
    }
    caller->send(PublishResult(std::shared_ptr<LocalTrackPublication>(std::move(publication))));
  }
}

bool RoomMedia::take_link_failure() { return link_failed_.exchange(false); }

async::Task<SessionStats> RoomMedia::stats() {
  std::shared_ptr<PeerLink> publisher;
  std::shared_ptr<PeerLink> subscriber;
  {
    std::lock_guard lock(mutex_);
    publisher = publisher_;
    subscriber = subscriber_;
  }
  SessionStats stats;
  if (publisher) stats.publisher = co_await publisher->stats();
  if (subscriber) stats.subscriber = co_await subscriber->stats();
  co_return stats;
}

}  // namespace morvo::platform::room::livekit

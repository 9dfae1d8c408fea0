#pragma once

// The media side of a LiveKit room: its two peer connections (publisher and subscriber), the
// descriptions and candidates the signalling session hands over, publishing local tracks
// (add-track, then an offer on the publisher connection), publishing them all again after a
// full rejoin (with those whose publish the rejoin cut off), the ICE restart after a resume,
// remote audio tracks as they arrive and go, and the connections' statistics.
//
// It reaches the signalling socket, the event stream and the session's participants only
// through MediaHost, whose calls may take the room's lock: the media side never holds its own
// lock while calling them, so the room may call into it while holding the room's lock (never
// the other way round).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "async/async_mutex.h"
#include "async/oneshot.h"
#include "async/task.h"
#include "platform/room/livekit/signal_session.h"
#include "platform/room/room.h"

namespace morvo::platform::room::livekit {

class PeerLink;
class RemoteAudio;
class SubscribedTrack;
class Publication;

struct MediaHost {
  // Sends an encoded request on the signalling socket (when there is one); false once the room
  // is closed.
  std::function<bool(std::string bytes)> send;
  // Reports an event (dropped once the room is closed).
  std::function<void(RoomEvent event)> emit;
  // The owner and announcement of a remote track, when the session knows it.
  std::function<std::optional<std::pair<std::string, TrackPublicationInfo>>(
      const std::string& track_sid)>
      find_track;
  // This participant's id in the current session (the stream id of what we send).
  std::function<std::string()> participant_sid;
};

using PublishResult = RoomResult<std::shared_ptr<LocalTrackPublication>>;

class RoomMedia : public std::enable_shared_from_this<RoomMedia> {
 public:
  RoomMedia(async::Executor io, MediaHost host);
  ~RoomMedia();
  RoomMedia(const RoomMedia&) = delete;
  RoomMedia& operator=(const RoomMedia&) = delete;

  // New publisher and subscriber connections for a session with these ICE servers.
  void make_links(const std::vector<std::string>& ice_server_urls);
  // Ends remote audio, closes the connections and fails the waits for the server's answers (the
  // session they belong to is over: a publish under way then waits for the rejoin). With
  // `report_unsubscribed` (a full rejoin: the room goes on) the remote tracks are reported
  // unsubscribed. Call without the room's lock: closing a connection waits for libwebrtc's
  // signalling thread, whose callbacks take it.
  void drop(bool report_unsubscribed = false);
  // Fails whatever waits for the server (track acceptances, the publisher's answer, publishes
  // left to a rejoin) for good: the room is closing.
  void fail_waits();

  // Announces the track, adds it to the publisher connection and negotiates; completes when
  // the server has the track. When a full rejoin replaces the session meanwhile, the rejoin
  // publishes the track on the new session with the others, and the call completes (or fails)
  // with that; it fails with kind Closed when the room closes first.
  [[nodiscard]] async::Task<PublishResult> publish(LocalTrack track, TrackPublishOptions options);
  // Carries out what the session asked of the peer connections.
  [[nodiscard]] async::Task<void> apply(std::vector<RemoteDescription> descriptions,
                                        std::vector<RemoteCandidate> candidates);
  // The server took a track we announced.
  void track_accepted(TrackAccepted accepted);
  // Mutes or unmutes a published track (by client track id).
  void set_muted(const std::string& cid, bool muted);

  // After a resumed session: tells the server the mute state of every published track again (a
  // mute made while the socket was down never reached it), announces again under new client
  // track ids the tracks whose add-track answer has not come, and restarts ICE on the publisher
  // connection when anything was published. A publisher offer still waiting for its answer is
  // made again, with that restart when the connection had an answer before: the request or its
  // answer may have gone with the lost socket, and a server sends neither again.
  // After a full rejoin: publishes every track again, and the tracks whose publish the rejoin
  // cut off.
  // Neither waits for the server (its answers come through the room's driver); call them
  // without the room's lock, as they send and a spawned task runs its first steps at once.
  void after_resume();
  void after_rejoin();

  [[nodiscard]] async::Task<SessionStats> stats();

  // True once after a connection of the current links failed (its DTLS session or ICE gave
  // up): nothing reaches the room through them any more, and only new links bring it back.
  [[nodiscard]] bool take_link_failure();

 private:
  // A track this room publishes, kept to publish it again after a full rejoin. Listed from the
  // start of its publish call, so that a rejoin that cuts the call off publishes it too.
  struct PublishedTrack {
    LocalTrack track;  // its name, and its source kept alive
    TrackPublishOptions options;
    std::string sid;  // the server's id in the current session; empty until it has one
    bool muted = false;
    std::weak_ptr<Publication> publication;
    // Set while its publish call has not completed: the republish that gets the track onto the
    // new session answers the call through it (the publication, or why it failed).
    std::optional<async::OneshotSender<PublishResult>> caller;
    // The client track id the current publisher connection sends it under: the one the server
    // took it by, which a resume may have changed. Empty until it is added.
    std::string link_cid;
  };
  // An add-track request waiting for the server's answer, by the client track id it went
  // under: the track's key in published_, and the wait that gets the answer.
  struct Announcement {
    std::string cid;
    async::OneshotSender<TrackAccepted> accept;
  };
  // Takes a track out of the list when its publish call ends without having completed (it
  // failed, or the caller gave up on it), so that no later rejoin publishes it.
  class InFlight;
  struct SubscribedEntry {
    std::shared_ptr<SubscribedTrack> track;
    TrackPublicationInfo publication;
    std::string identity;
  };

  // Runs on libwebrtc's signalling thread.
  void on_remote_audio(const std::string& stream_id, const std::string& track_id,
                       std::shared_ptr<RemoteAudio> audio);
  void on_remote_gone(const std::string& track_id);
  // Offers on the publisher connection and waits until the server's answer is applied; offers
  // again, restarting ICE, when a resume gave the wait up (after_resume).
  async::Task<std::optional<RoomError>> negotiate_publisher(
      const std::shared_ptr<PeerLink>& publisher, bool ice_restart);
  static async::Task<void> restart_publisher(std::shared_ptr<RoomMedia> self);
  // Whether the session that `publisher` belongs to was replaced (a full rejoin), the room
  // still open. Takes mutex_.
  bool session_replaced(const std::shared_ptr<PeerLink>& publisher) const;
  // Answers the publish call still waiting for the track `cid` with `error` and takes the track
  // out of the list; nothing for a track whose call has completed. Takes mutex_.
  void fail_caller(const std::string& cid, RoomError error);
  // The add-track requests of the tracks still waiting for the server's answer, under new client
  // track ids that the same waits answer. Called with mutex_ held.
  std::vector<std::string> announce_again_locked();
  // `rejoin` counts the full rejoins; the republish of an older one does nothing.
  static async::Task<void> republish(std::shared_ptr<RoomMedia> self, std::uint32_t rejoin);

  const async::Executor io_;
  const MediaHost host_;
  async::AsyncMutex publish_mutex_;  // one publisher negotiation at a time
  // Held from reading a track's mute state to sending it, so the server gets the changes in
  // the order they were made and a resend after a resume never overtakes a newer change.
  // Taken before mutex_, and never by a caller holding the room's lock.
  std::mutex mute_mutex_;
  mutable std::mutex mutex_;
  std::shared_ptr<PeerLink> publisher_;                 // guarded by mutex_
  std::shared_ptr<PeerLink> subscriber_;                // guarded by mutex_
  std::map<std::string, Announcement> pending_tracks_;  // guarded by mutex_, by announced cid
  std::optional<async::OneshotSender<std::string>> publisher_answered_;  // guarded by mutex_
  std::map<std::string, SubscribedEntry> subscribed_;  // guarded by mutex_, by track id
  std::map<std::string, PublishedTrack> published_;    // guarded by mutex_, by cid
  std::uint32_t track_counter_ = 0;                    // guarded by mutex_
  std::uint32_t offer_id_ = 0;                         // guarded by mutex_
  std::uint32_t rejoins_ = 0;                          // guarded by mutex_
  bool closed_ = false;                                // guarded by mutex_, set by fail_waits
  // Which make_links made the current links: a failure reported by older links is ignored.
  std::atomic<std::uint32_t> links_generation_{0};
  std::atomic<bool> link_failed_{false};
};

}  // namespace morvo::platform::room::livekit

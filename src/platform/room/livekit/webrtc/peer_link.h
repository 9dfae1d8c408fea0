#pragma once

// One WebRTC peer connection of a room (publisher or subscriber) behind plain types, on the
// process's peer connection factory (its threads, Opus codecs, and an audio device that pulls
// playout every 10 ms so remote audio reaches track sinks).
//
// The offer/answer steps are tasks that complete on the caller's executor; local candidates and
// connection states arrive through the callbacks, on libwebrtc's signalling thread, until the
// link is destroyed (the destructor closes the connection and waits for no callback after it).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "async/task.h"
#include "platform/room/room.h"

namespace morvo::platform::room::livekit {

enum class LinkState { New, Connecting, Connected, Disconnected, Failed, Closed };

class RemoteAudio;
class WebRtcAudioSource;
class WebRtcVideoSource;

struct LinkCallbacks {
  // A local ICE candidate as JSON {candidate, sdpMid, sdpMLineIndex}.
  std::function<void(std::string candidate_json)> on_candidate;
  std::function<void(LinkState state)> on_state;
  // A remote audio track arrived (msid stream id "<participant sid>|<track sid>", track id).
  std::function<void(std::string stream_id, std::string track_id,
                     std::shared_ptr<RemoteAudio> audio)>
      on_remote_audio;
  // A remote track's receiver went away.
  std::function<void(std::string track_id)> on_remote_gone;
};

struct LinkConfig {
  std::vector<std::string> ice_server_urls;
  bool with_data_channel = false;  // the publisher opens LiveKit's "_reliable" channel
};

// Makes the process's connection engine (its threads, its factory, libsrtp's set-up) on a thread
// of its own, so that the first call's connect does not wait for it. A connection made meanwhile
// waits for it to be done.
void start_peer_engine();

// A description or the engine's error text.
using SdpResult = std::variant<std::string, std::string>;  // index 0: SDP, index 1: error

class PeerLink {
 public:
  struct Impl;

  // Fails (null) when the engine cannot make a connection; `error` then says why.
  static std::unique_ptr<PeerLink> create(const LinkConfig& config, LinkCallbacks callbacks,
                                          std::string& error);
  ~PeerLink();
  PeerLink(const PeerLink&) = delete;
  PeerLink& operator=(const PeerLink&) = delete;

  // Applies the remote offer and returns the local answer.
  [[nodiscard]] async::Task<SdpResult> answer(std::string offer_sdp);
  // Creates and applies a local offer (with an ICE restart when asked).
  [[nodiscard]] async::Task<SdpResult> offer(bool ice_restart);
  // Applies the remote answer to our offer; the result's SDP is empty on success.
  [[nodiscard]] async::Task<SdpResult> accept_answer(std::string answer_sdp);
  // Adds a remote candidate given as JSON; false when it cannot be read or applied.
  bool add_candidate(const std::string& candidate_json);

  // Sends a local audio track with the given id (LiveKit's client track id) on this link.
  // False with `error` set when the engine refuses it.
  bool add_audio_track(const WebRtcAudioSource& source, const std::string& track_id,
                       const std::string& stream_id, std::string& error);
  // Sends a local video track, preferring `codec` when the engine has it (else its default)
  // and capped by `encoding` when given. False with `error` set when the engine refuses it.
  bool add_video_track(const WebRtcVideoSource& source, const std::string& track_id,
                       const std::string& stream_id, VideoCodec codec,
                       const std::optional<VideoEncoding>& encoding, std::string& error);
  // Enables or disables a track added here (a disabled track sends silence or black). Never
  // waits: the change is handed to libwebrtc's signalling thread, in order with earlier ones.
  void set_track_enabled(const std::string& track_id, bool enabled);

  // The connection's statistics, mapped to typed entries.
  [[nodiscard]] async::Task<std::vector<RtcStats>> stats();

  [[nodiscard]] LinkState state() const;
  // Whether a remote answer to one of our offers was applied: the link has an ICE session with
  // the other side, which an ICE restart renews.
  [[nodiscard]] bool answered() const;

 private:
  explicit PeerLink(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace morvo::platform::room::livekit

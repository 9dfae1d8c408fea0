#pragma once

// The real-time room client: joining a media room with a URL and an access token, the room's
// events, the local participant (publishing audio and video tracks, muting them, attributes),
// snapshots of the remote participants, remote audio as 10 ms frames, and the statistics of the
// room's peer connections. Modelled on the LiveKit client model (signalling over a WebSocket,
// WebRTC transport); nothing here names a WebRTC or protobuf type, so the fake in fake/ and the
// real client implement the same contract.
//
// Threading and lifetime contract
// - Every method may be called from any thread and any task, concurrently; implementations do
//   their own locking. Accessors (identity, names, attributes, participant snapshots) return
//   copies and never wait.
// - Operations that talk to the server are async::Tasks that complete on the awaiting task's
//   executor. They are cancellable where they wait (async::with_timeout); a cancelled operation
//   leaves the room usable.
// - Each operation answers exactly once: a value or a RoomError whose `text` is the display
//   text that callers show verbatim.
// - The event stream is an async::Receiver: the room sends every event of its life in order, and
//   drops its sender once the room is closed, has sent Disconnected, or its last Room handle is
//   released, so the receiver then sees the end of the stream. Holders of the receiver rely on
//   that to end (a call whose close timed out lets its Room handle go). Events that nobody reads
//   queue up; the receiver may be dropped at any time.
// - Remote audio arrives through an async::Receiver of frames per opened stream; the stream ends
//   when the track is unsubscribed or the room closes.
// - close() ends the connection: the event stream ends, remote audio streams end, published
//   tracks are gone. After close every operation fails with kind Closed. A Room handle may be
//   released without close (the connection is then ended in the background); callers that need
//   the server to see them leave await close().
// - No callback into the caller's code ever runs after the Room (or a source) is released.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "async/channel.h"
#include "async/task.h"
#include "audio/audio_constants.h"

namespace morvo::platform::room {

// ---------------------------------------------------------------------------------------------
// Results

enum class RoomErrorKind {
  Connection,  // could not reach or keep the server (network, TLS, WebSocket, ICE)
  Refused,     // the server said no (bad token, permission, unknown room, rejected request)
  Timeout,     // no answer within the operation's time limit
  Closed,      // the room was closed (or disconnected) before or during the operation
  Internal,    // anything else (media engine failure, bad argument)
};

struct RoomError {
  RoomErrorKind kind = RoomErrorKind::Internal;
  std::string text;  // display text, shown verbatim
};

// Either a value or a RoomError. A failure never reads as success: check ok() first.
template <class T>
class [[nodiscard]] RoomResult {
 public:
  RoomResult(T value) : v_(std::move(value)) {}          // NOLINT: implicit by design
  RoomResult(RoomError error) : v_(std::move(error)) {}  // NOLINT: implicit by design
  [[nodiscard]] bool ok() const { return v_.index() == 0; }
  [[nodiscard]] T& value() { return std::get<0>(v_); }
  [[nodiscard]] const T& value() const { return std::get<0>(v_); }
  [[nodiscard]] const RoomError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, RoomError> v_;
};

// Success without a value.
struct Done {};

// The error text of every call on a room that is already closed.
inline constexpr std::string_view kClosedText = "the room is closed";

// The display text of a set_attributes that got no answer within kSetAttributesTimeout.
inline constexpr std::string_view kSetAttributesTimeoutText =
    "the server did not answer the attribute update in time";
// How long set_attributes waits for the server's answer (milliseconds).
inline constexpr std::int64_t kSetAttributesTimeoutMs = 5000;

// ---------------------------------------------------------------------------------------------
// Plain data

// Why a room ended, named as the LiveKit protocol names them (disconnect_reason_name).
enum class DisconnectReason {
  UnknownReason,
  ClientInitiated,
  DuplicateIdentity,
  ServerShutdown,
  ParticipantRemoved,
  RoomDeleted,
  StateMismatch,
  JoinFailure,
  Migration,
  SignalClose,
  RoomClosed,
  UserUnavailable,
  UserRejected,
  SipTrunkFailure,
  ConnectionTimeout,
  MediaFailure,
  AgentError,
};
// "UnknownReason", "ClientInitiated", ... exactly the enumerator's name.
[[nodiscard]] std::string_view disconnect_reason_name(DisconnectReason reason);

enum class TrackKind { Audio, Video };

// What a track carries, as announced to the other participants.
enum class TrackSource { Unknown, Camera, Microphone, ScreenShare, ScreenShareAudio };

enum class VideoCodec { VP8, H264, VP9, AV1 };

// Text-to-text participant attributes.
using Attributes = std::map<std::string, std::string>;

struct RoomOptions {
  bool auto_subscribe = true;    // subscribe to every remote track as it is published
  bool adaptive_stream = false;  // let the server adapt remote video to what is shown
  bool dynacast = false;         // pause simulcast layers nobody watches
};

struct AudioEncoding {
  std::uint64_t max_bitrate_bps = 0;
};

struct VideoEncoding {
  std::uint64_t max_bitrate_bps = 0;
  double max_framerate_fps = 0.0;
};

// Per-track publish options; the defaults are the client's defaults.
struct TrackPublishOptions {
  std::optional<AudioEncoding> audio_encoding;  // absent: the client's default for the source
  std::optional<VideoEncoding> video_encoding;  // absent: the client's default for the size
  VideoCodec video_codec = VideoCodec::VP8;
  bool simulcast = true;
  bool dtx = true;  // discontinuous transmission (audio)
  bool red = true;  // redundant audio encoding
  TrackSource source = TrackSource::Unknown;
  std::string stream;  // stream name; empty = none
};

// A track publication as another participant announced it.
struct TrackPublicationInfo {
  std::string sid;
  std::string name;
  TrackKind kind = TrackKind::Audio;
  TrackSource source = TrackSource::Unknown;
  bool muted = false;
};

// A copy of a remote participant's state at one moment.
struct RemoteParticipantInfo {
  std::string identity;
  std::string name;
  bool speaking = false;
  Attributes attributes;
  std::vector<TrackPublicationInfo> tracks;
};

// 10 ms of audio as 16-bit interleaved samples: data.size() == samples_per_channel * channels.
// Remote audio streams deliver 480 mono samples at 48 kHz per frame when opened that way.
struct AudioFrame {
  std::vector<std::int16_t> data;
  std::uint32_t sample_rate_hz = morvo::audio::kMixRateHz;
  std::uint32_t channels = 1;
  std::uint32_t samples_per_channel = morvo::audio::kFrameSamples;
};

// The same, over samples owned by the caller. They must stay valid until the capture that takes
// the view has completed.
struct AudioFrameView {
  std::span<const std::int16_t> data;
  std::uint32_t sample_rate_hz = morvo::audio::kMixRateHz;
  std::uint32_t channels = 1;
  std::uint32_t samples_per_channel = morvo::audio::kFrameSamples;
};

// Processing the media engine may apply to a local audio source; all off means the samples go
// out as captured.
struct AudioSourceOptions {
  bool echo_cancellation = false;
  bool noise_suppression = false;
  bool auto_gain_control = false;
};

// An 8-bit I420 picture: a full-size Y plane and half-size (rounded up) U and V planes.
struct I420Frame {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride_y = 0;
  std::uint32_t stride_u = 0;
  std::uint32_t stride_v = 0;
  std::vector<std::uint8_t> data_y;  // stride_y * height bytes
  std::vector<std::uint8_t> data_u;  // stride_u * chroma height bytes
  std::vector<std::uint8_t> data_v;  // stride_v * chroma height bytes

  // A zeroed picture with the tightest strides (width, (width + 1) / 2).
  [[nodiscard]] static I420Frame allocate(std::uint32_t width, std::uint32_t height);
};

enum class VideoRotation { R0, R90, R180, R270 };

struct VideoResolution {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// ---------------------------------------------------------------------------------------------
// Statistics: entries of the WebRTC statistics standard, by type. Times are in seconds, as the
// standard gives them. Only the fields that the program or its checks read are typed; everything
// else is Other.

// "inbound-rtp"
struct InboundRtpStats {
  std::string id;
  std::string kind;  // "audio" or "video"
  double jitter_buffer_delay_s = 0.0;
  std::uint64_t jitter_buffer_emitted_count = 0;
  std::uint64_t packets_received = 0;
  std::int64_t packets_lost = 0;
  // The track it is for, and the samples the jitter buffer made up for missing packets or added
  // or removed to stretch or squeeze time: each says the audio played was not what was sent.
  std::string track_identifier;
  std::uint64_t concealed_samples = 0;
  std::uint64_t inserted_samples_for_deceleration = 0;
  std::uint64_t removed_samples_for_acceleration = 0;
};

enum class CandidatePairState { Frozen, Waiting, InProgress, Failed, Succeeded };

// "candidate-pair"
struct CandidatePairStats {
  std::string id;
  std::string local_candidate_id;
  std::string remote_candidate_id;
  CandidatePairState state = CandidatePairState::Frozen;
  bool nominated = false;
  std::optional<double> current_round_trip_time_s;
};

// "local-candidate"
struct LocalCandidateStats {
  std::string id;
  std::string protocol;        // "udp", "tcp", ... as the engine reports it
  std::string candidate_type;  // "host", "srflx", "prflx", "relay"
};

// Any other entry type ("outbound-rtp", "transport", "codec", ...).
struct OtherStats {
  std::string id;
  std::string type;
};

using RtcStats = std::variant<InboundRtpStats, CandidatePairStats, LocalCandidateStats, OtherStats>;

// The statistics of the room's two peer connections at one moment. A room that has no
// subscriber connection (yet) gives an empty list for it.
struct SessionStats {
  std::vector<RtcStats> publisher;
  std::vector<RtcStats> subscriber;
};

// ---------------------------------------------------------------------------------------------
// Media handles

// Where a local audio track gets its samples. capture_frame hands one frame to the media engine
// and completes once the engine has taken it (with a queue of 0 ms that is at once; with a queue,
// when there is room). It fails (kind Internal or Closed) when the frame does not fit the
// source's rate and channels or the source can no longer send; a failed capture is final.
class AudioSource {
 public:
  virtual ~AudioSource() = default;
  [[nodiscard]] virtual async::Task<RoomResult<Done>> capture_frame(AudioFrameView frame) = 0;
  [[nodiscard]] virtual std::uint32_t sample_rate_hz() const = 0;
  [[nodiscard]] virtual std::uint32_t channels() const = 0;
};

// Where a local video track gets its pictures. capture_frame never waits; a frame the engine
// cannot take is dropped. timestamp_us is the capture time in microseconds.
class VideoSource {
 public:
  virtual ~VideoSource() = default;
  virtual void capture_frame(const I420Frame& frame, VideoRotation rotation,
                             std::int64_t timestamp_us) = 0;
  [[nodiscard]] virtual VideoResolution resolution() const = 0;
};

// A local track to publish: a name and the source that feeds it.
struct LocalTrack {
  std::string name;
  std::variant<std::shared_ptr<AudioSource>, std::shared_ptr<VideoSource>> source;
};

// A published local track. Muting keeps the track published and sends nothing (the other
// participants see it muted); never waits.
class LocalTrackPublication {
 public:
  virtual ~LocalTrackPublication() = default;
  [[nodiscard]] virtual std::string sid() const = 0;
  [[nodiscard]] virtual std::string name() const = 0;
  [[nodiscard]] virtual TrackKind kind() const = 0;
  virtual void mute() = 0;
  virtual void unmute() = 0;
  [[nodiscard]] virtual bool is_muted() const = 0;
};

// A subscribed remote track.
class RemoteTrack {
 public:
  virtual ~RemoteTrack() = default;
  [[nodiscard]] virtual std::string sid() const = 0;
  [[nodiscard]] virtual std::string name() const = 0;
  [[nodiscard]] virtual TrackKind kind() const = 0;
  [[nodiscard]] virtual std::string participant_identity() const = 0;

  // The track's decoded audio, converted to `sample_rate_hz` and `channels`, one frame per
  // 10 ms, from now on. The stream ends when the track is unsubscribed or the room closes;
  // dropping the receiver stops the conversion. Fails for a video track.
  [[nodiscard]] virtual RoomResult<async::Receiver<AudioFrame>> open_audio_stream(
      std::uint32_t sample_rate_hz, std::uint32_t channels) = 0;
};

// ---------------------------------------------------------------------------------------------
// Events, in the order the room reports them.

struct ParticipantConnected {
  RemoteParticipantInfo participant;
};
struct ParticipantDisconnected {
  RemoteParticipantInfo participant;
};
struct TrackPublished {
  std::string participant_identity;
  TrackPublicationInfo publication;
};
struct TrackUnpublished {
  std::string participant_identity;
  TrackPublicationInfo publication;
};
struct TrackSubscribed {
  std::shared_ptr<RemoteTrack> track;
  TrackPublicationInfo publication;
  std::string participant_identity;
};
struct TrackUnsubscribed {
  std::shared_ptr<RemoteTrack> track;
  TrackPublicationInfo publication;
  std::string participant_identity;
};
struct TrackSubscriptionFailed {
  std::string participant_identity;
  std::string track_sid;
  std::string error_text;
};
// A track of any participant (identity empty: the local one) was muted or unmuted.
struct TrackMuted {
  std::string participant_identity;
  TrackPublicationInfo publication;
};
struct TrackUnmuted {
  std::string participant_identity;
  TrackPublicationInfo publication;
};
// The identities speaking now (the local one included when it speaks).
struct ActiveSpeakersChanged {
  std::vector<std::string> speakers;
};
// The participant's attributes changed; `changed` holds the new values (an empty value: removed).
struct ParticipantAttributesChanged {
  std::string participant_identity;
  Attributes changed;
};
struct ParticipantNameChanged {
  std::string participant_identity;
  std::string name;
};
// The connection dropped; the client is trying to resume it.
struct Reconnecting {};
// The connection was resumed.
struct Reconnected {};
// The room is over for this client (the last event of a room that was not closed by close()).
struct Disconnected {
  DisconnectReason reason = DisconnectReason::UnknownReason;
};

using RoomEvent =
    std::variant<ParticipantConnected, ParticipantDisconnected, TrackPublished, TrackUnpublished,
                 TrackSubscribed, TrackUnsubscribed, TrackSubscriptionFailed, TrackMuted,
                 TrackUnmuted, ActiveSpeakersChanged, ParticipantAttributesChanged,
                 ParticipantNameChanged, Reconnecting, Reconnected, Disconnected>;

// ---------------------------------------------------------------------------------------------
// The room

// This client's participant in a room.
class LocalParticipant {
 public:
  virtual ~LocalParticipant() = default;
  [[nodiscard]] virtual std::string identity() const = 0;
  [[nodiscard]] virtual std::string name() const = 0;
  [[nodiscard]] virtual bool is_speaking() const = 0;
  [[nodiscard]] virtual Attributes attributes() const = 0;

  // Publishes the track; completes when the server has accepted it. A full rejoin of the room
  // while it is under way publishes it on the new session, and the call completes there. Fails
  // with the server's or the engine's text, or with kind Closed when the room closes first.
  [[nodiscard]] virtual async::Task<RoomResult<std::shared_ptr<LocalTrackPublication>>>
  publish_track(LocalTrack track, TrackPublishOptions options) = 0;

  // Replaces the participant's attributes with `attributes` (keys not in it are removed) and
  // waits up to kSetAttributesTimeoutMs for the server's answer: on no answer it fails with kind
  // Timeout and kSetAttributesTimeoutText; a refusal fails with the server's text.
  [[nodiscard]] virtual async::Task<RoomResult<Done>> set_attributes(Attributes attributes) = 0;
};

class Room {
 public:
  virtual ~Room() = default;
  [[nodiscard]] virtual std::string name() const = 0;
  [[nodiscard]] virtual LocalParticipant& local_participant() = 0;

  // The remote participants now in the room, in the client's own order (stable between calls
  // while nobody joins or leaves).
  [[nodiscard]] virtual std::vector<RemoteParticipantInfo> remote_participants() const = 0;

  // The statistics of the publisher connection and, when there is one, the subscriber
  // connection. Fails while the room is reconnecting or closed.
  [[nodiscard]] virtual async::Task<RoomResult<SessionStats>> get_stats() = 0;

  // Leaves the room and ends the connection; completes when that is done. Calling it again
  // answers at once. A close may take long on a bad network: callers bound it themselves.
  [[nodiscard]] virtual async::Task<RoomResult<Done>> close() = 0;
};

// A joined room and its event stream.
struct Connection {
  std::shared_ptr<Room> room;
  async::Receiver<RoomEvent> events;
};

// The process's room client: joins rooms and makes the media sources that local tracks use.
class RoomClient {
 public:
  virtual ~RoomClient() = default;

  // Joins the room that `token` names on the server at `url`; completes once the room is joined
  // (signalling up, initial participants known). Fails with the server's or the network's text.
  [[nodiscard]] virtual async::Task<RoomResult<Connection>> connect(std::string url,
                                                                    std::string token,
                                                                    RoomOptions options) = 0;

  // A source for a local audio track. queue_size_ms 0 hands frames to the engine directly.
  [[nodiscard]] virtual std::shared_ptr<AudioSource> create_audio_source(
      AudioSourceOptions options, std::uint32_t sample_rate_hz, std::uint32_t channels,
      std::uint32_t queue_size_ms) = 0;

  // A source for a local video track of the given size; `is_screencast` tunes the encoder for
  // screen content.
  [[nodiscard]] virtual std::shared_ptr<VideoSource> create_video_source(VideoResolution resolution,
                                                                         bool is_screencast) = 0;
};

// The program's room client (the LiveKit protocol client). Defined by the backend library that
// the executable links.
[[nodiscard]] std::unique_ptr<RoomClient> create_room_client();

}  // namespace morvo::platform::room

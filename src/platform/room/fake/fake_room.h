#pragma once

// A scriptable room client for tests of everything that joins rooms. It keeps the real
// contract of room.h: one answer per operation, display texts, the event stream ending when the
// room is closed or disconnected, remote audio streams ending with their track, every operation
// failing with kind Closed after close. Waits (connect and close delays, a close that never
// completes, an attribute update nobody answers) follow the runtime's clock, so they run in
// virtual time under async::TestRuntime and stay cancellable.
//
// Scripting:
//   FakeRoomClient client;
//   client.script_connect({.delay = 200ms});                 // next connect answers after 200 ms
//   client.script_connect({.error = RoomError{...}});       // the one after that fails
//   client.script_connect({.publish_error = RoomError{...}});  // joins; its first publish fails
//   auto room = client.room(0);                              // rooms in connect order
//   room->set_close_behavior(FakeRoom::CloseBehavior::Never);
//   room->add_participant({.identity = "bob", .name = "Bob"});   // also sends ParticipantConnected
//   auto track = room->subscribe_audio("bob", "TR_1", "microphone");
//   track->push_frame(frame);                                // reaches every opened stream
//   room->disconnect(DisconnectReason::ServerShutdown);      // Disconnected, then the stream ends
//
// Unlike a real client, the fake keeps every room it made (for inspection), so a room released
// without close or disconnect keeps its event stream open until the client goes. Tests that
// leave rooms parked that way disconnect them before their runtime ends: a stream that ends
// after its runtime is gone would wake a task on a dead executor.
//
// All methods are thread-safe.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "async/oneshot.h"
#include "platform/room/room.h"

namespace morvo::platform::room {

class FakeRoom;

// A local audio source that records what it was given. It refuses (kind Internal) frames that
// do not match its rate and channels, and every frame once refuse() was called.
class FakeAudioSource final : public AudioSource {
 public:
  static constexpr std::string_view kRefusedText = "the audio source refused the frame";

  FakeAudioSource(AudioSourceOptions options, std::uint32_t sample_rate_hz, std::uint32_t channels,
                  std::uint32_t queue_size_ms);

  async::Task<RoomResult<Done>> capture_frame(AudioFrameView frame) override;
  std::uint32_t sample_rate_hz() const override { return sample_rate_hz_; }
  std::uint32_t channels() const override { return channels_; }

  [[nodiscard]] AudioSourceOptions options() const { return options_; }
  [[nodiscard]] std::uint32_t queue_size_ms() const { return queue_size_ms_; }
  // Every frame taken so far, in order.
  [[nodiscard]] std::vector<std::vector<std::int16_t>> frames() const;
  [[nodiscard]] std::size_t frame_count() const;
  // From now on every capture fails.
  void refuse();

 private:
  const AudioSourceOptions options_;
  const std::uint32_t sample_rate_hz_;
  const std::uint32_t channels_;
  const std::uint32_t queue_size_ms_;
  mutable std::mutex mutex_;
  std::vector<std::vector<std::int16_t>> frames_;  // guarded by mutex_
  bool refusing_ = false;                          // guarded by mutex_
};

class FakeVideoSource final : public VideoSource {
 public:
  FakeVideoSource(VideoResolution resolution, bool is_screencast)
      : resolution_(resolution), screencast_(is_screencast) {}

  void capture_frame(const I420Frame& frame, VideoRotation rotation,
                     std::int64_t timestamp_us) override;
  VideoResolution resolution() const override { return resolution_; }

  [[nodiscard]] bool is_screencast() const { return screencast_; }
  [[nodiscard]] std::size_t frame_count() const;
  [[nodiscard]] std::optional<I420Frame> last_frame() const;
  [[nodiscard]] std::vector<std::int64_t> timestamps_us() const;

 private:
  const VideoResolution resolution_;
  const bool screencast_;
  mutable std::mutex mutex_;
  std::optional<I420Frame> last_;         // guarded by mutex_
  std::vector<std::int64_t> timestamps_;  // guarded by mutex_
};

// A remote track of the fake room. Frames pushed reach every stream opened on it.
class FakeRemoteTrack final : public RemoteTrack {
 public:
  FakeRemoteTrack(std::string sid, std::string name, TrackKind kind,
                  std::string participant_identity);

  std::string sid() const override { return sid_; }
  std::string name() const override { return name_; }
  TrackKind kind() const override { return kind_; }
  std::string participant_identity() const override { return identity_; }
  RoomResult<async::Receiver<AudioFrame>> open_audio_stream(std::uint32_t sample_rate_hz,
                                                            std::uint32_t channels) override;

  // Sends the frame to every open stream; returns how many took it.
  std::size_t push_frame(const AudioFrame& frame);
  // Ends every stream (unsubscription or room close).
  void end_streams();
  // The (rate, channels) of every open_audio_stream call.
  [[nodiscard]] std::vector<std::pair<std::uint32_t, std::uint32_t>> opened_streams() const;
  // Every later open_audio_stream fails (kind Internal) with this text, as when the media
  // engine cannot convert the track.
  void fail_opens(std::string text);

 private:
  const std::string sid_;
  const std::string name_;
  const TrackKind kind_;
  const std::string identity_;
  mutable std::mutex mutex_;
  std::vector<async::Sender<AudioFrame>> streams_;               // guarded by mutex_
  std::vector<std::pair<std::uint32_t, std::uint32_t>> opened_;  // guarded by mutex_
  bool ended_ = false;                                           // guarded by mutex_
  std::optional<std::string> open_failure_;                      // guarded by mutex_
};

// A published local track as the fake recorded it.
class FakeLocalTrackPublication final : public LocalTrackPublication {
 public:
  FakeLocalTrackPublication(std::string sid, std::string name, TrackKind kind)
      : sid_(std::move(sid)), name_(std::move(name)), kind_(kind) {}
  std::string sid() const override { return sid_; }
  std::string name() const override { return name_; }
  TrackKind kind() const override { return kind_; }
  void mute() override;
  void unmute() override;
  bool is_muted() const override;
  // Every mute (true) and unmute (false), in order.
  [[nodiscard]] std::vector<bool> mute_calls() const;

 private:
  const std::string sid_;
  const std::string name_;
  const TrackKind kind_;
  mutable std::mutex mutex_;
  bool muted_ = false;            // guarded by mutex_
  std::vector<bool> mute_calls_;  // guarded by mutex_
};

struct FakePublishedTrack {
  LocalTrack track;
  TrackPublishOptions options;
  std::shared_ptr<FakeLocalTrackPublication> publication;
};

class FakeLocalParticipant final : public LocalParticipant {
 public:
  FakeLocalParticipant(FakeRoom& room, std::string identity, std::string name)
      : room_(room), identity_(std::move(identity)), name_(std::move(name)) {}

  std::string identity() const override { return identity_; }
  std::string name() const override { return name_; }
  bool is_speaking() const override;
  Attributes attributes() const override;
  async::Task<RoomResult<std::shared_ptr<LocalTrackPublication>>> publish_track(
      LocalTrack track, TrackPublishOptions options) override;
  async::Task<RoomResult<Done>> set_attributes(Attributes attributes) override;

  // How the server answers attribute updates from now on.
  enum class AttributesAnswer { Accept, Refuse, NoAnswer };
  void script_attributes(AttributesAnswer answer,
                         std::string refusal_text = "attribute update refused");
  // The next publish fails with this error (once).
  void fail_next_publish(RoomError error);
  void set_speaking(bool speaking);

  [[nodiscard]] std::vector<FakePublishedTrack> published() const;
  // Every set_attributes argument, in order, whatever the answer.
  [[nodiscard]] std::vector<Attributes> attribute_requests() const;

 private:
  FakeRoom& room_;
  const std::string identity_;
  const std::string name_;
  mutable std::mutex mutex_;
  bool speaking_ = false;                               // guarded by mutex_
  Attributes attributes_;                               // guarded by mutex_
  AttributesAnswer answer_ = AttributesAnswer::Accept;  // guarded by mutex_
  std::string refusal_text_;                            // guarded by mutex_
  std::optional<RoomError> publish_failure_;            // guarded by mutex_
  std::vector<FakePublishedTrack> published_;           // guarded by mutex_
  std::vector<Attributes> attribute_requests_;          // guarded by mutex_
};

class FakeRoom final : public Room, public std::enable_shared_from_this<FakeRoom> {
 public:
  static constexpr std::string_view kClosedText = room::kClosedText;
  static constexpr std::string_view kCloseFailedText = "the room did not close cleanly";

  enum class CloseBehavior {
    Complete,  // after the close delay: closed, answers Done
    Fail,      // after the close delay: closed, answers kCloseFailedText
    Never,     // never answers (until cancelled or release_closes())
  };

  FakeRoom(std::string name, std::string local_identity, std::string local_name,
           async::Sender<RoomEvent> events);

  std::string name() const override { return name_; }
  LocalParticipant& local_participant() override { return local_; }
  std::vector<RemoteParticipantInfo> remote_participants() const override;
  async::Task<RoomResult<SessionStats>> get_stats() override;
  async::Task<RoomResult<Done>> close() override;

  [[nodiscard]] FakeLocalParticipant& fake_local() { return local_; }

  // --- scripting
  void set_close_behavior(CloseBehavior behavior, async::Duration delay = {});
  // Lets every close waiting under CloseBehavior::Never complete with Done.
  void release_closes();
  // Answers of the next get_stats calls, in order; when none is queued the default answers.
  void script_stats(RoomResult<SessionStats> answer);
  void set_default_stats(SessionStats stats);

  // Sends an event as the room would; false when the stream has ended.
  bool emit(RoomEvent event);
  // Adds (or replaces, keeping its place) a remote participant; announces a new one.
  void add_participant(RemoteParticipantInfo participant);
  // Replaces a participant's snapshot without an event.
  void update_participant(RemoteParticipantInfo participant);
  // Removes the participant and announces it.
  void remove_participant(const std::string& identity);
  // Publishes and subscribes an audio track of a remote participant (added when unknown) and
  // sends TrackSubscribed; the returned track feeds the streams opened on it.
  std::shared_ptr<FakeRemoteTrack> subscribe_audio(const std::string& identity,
                                                   const std::string& sid,
                                                   const std::string& track_name,
                                                   TrackSource source = TrackSource::Microphone);
  // Ends the track's streams, drops its publication and sends TrackUnsubscribed.
  void unsubscribe(const std::shared_ptr<FakeRemoteTrack>& track);
  // The server ended the room: sends Disconnected, then ends the event stream and remote audio.
  void disconnect(DisconnectReason reason);

  // --- what happened
  [[nodiscard]] bool closed() const;
  [[nodiscard]] int close_calls() const;
  [[nodiscard]] int stats_calls() const;

  // For the local participant.
  [[nodiscard]] bool is_closed() const { return closed(); }

 private:
  void end_locked();  // mutex_ held: drops the event sender and ends remote streams

  const std::string name_;
  FakeLocalParticipant local_;
  mutable std::mutex mutex_;
  std::optional<async::Sender<RoomEvent>> events_;          // guarded by mutex_
  std::vector<RemoteParticipantInfo> participants_;         // guarded by mutex_
  std::vector<std::shared_ptr<FakeRemoteTrack>> tracks_;    // guarded by mutex_
  CloseBehavior close_behavior_ = CloseBehavior::Complete;  // guarded by mutex_
  async::Duration close_delay_{};                           // guarded by mutex_
  std::vector<async::OneshotSender<bool>> held_closes_;     // guarded by mutex_
  std::deque<RoomResult<SessionStats>> scripted_stats_;     // guarded by mutex_
  SessionStats default_stats_;                              // guarded by mutex_
  bool closed_ = false;                                     // guarded by mutex_
  int close_calls_ = 0;                                     // guarded by mutex_
  int stats_calls_ = 0;                                     // guarded by mutex_
};

class FakeRoomClient final : public RoomClient {
 public:
  struct ConnectScript {
    async::Duration delay{};         // the connect answers after this long
    std::optional<RoomError> error;  // fail with this instead of joining
    std::string local_identity = "local";
    std::string local_name = "Local";
    // The joined room's first publish fails with this (armed before anyone can publish).
    std::optional<RoomError> publish_error;
  };
  struct ConnectCall {
    std::string url;
    std::string token;
    RoomOptions options;
  };

  async::Task<RoomResult<Connection>> connect(std::string url, std::string token,
                                              RoomOptions options) override;
  std::shared_ptr<AudioSource> create_audio_source(AudioSourceOptions options,
                                                   std::uint32_t sample_rate_hz,
                                                   std::uint32_t channels,
                                                   std::uint32_t queue_size_ms) override;
  std::shared_ptr<VideoSource> create_video_source(VideoResolution resolution,
                                                   bool is_screencast) override;

  // The next connect follows this script (queued in order; unscripted connects join at once).
  void script_connect(ConnectScript script);

  [[nodiscard]] std::vector<ConnectCall> connects() const;
  // Rooms joined, in the order their connects completed.
  [[nodiscard]] std::vector<std::shared_ptr<FakeRoom>> rooms() const;
  [[nodiscard]] std::shared_ptr<FakeRoom> room(std::size_t index) const;
  [[nodiscard]] std::vector<std::shared_ptr<FakeAudioSource>> audio_sources() const;
  [[nodiscard]] std::vector<std::shared_ptr<FakeVideoSource>> video_sources() const;

 private:
  mutable std::mutex mutex_;
  std::deque<ConnectScript> scripts_;                            // guarded by mutex_
  std::vector<ConnectCall> connects_;                            // guarded by mutex_
  std::vector<std::shared_ptr<FakeRoom>> rooms_;                 // guarded by mutex_
  std::vector<std::shared_ptr<FakeAudioSource>> audio_sources_;  // guarded by mutex_
  std::vector<std::shared_ptr<FakeVideoSource>> video_sources_;  // guarded by mutex_
};

}  // namespace morvo::platform::room

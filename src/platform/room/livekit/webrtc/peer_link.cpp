#include "platform/room/livekit/webrtc/webrtc_headers.h"  // first: see the file

#include "platform/room/livekit/webrtc/audio_bridge.h"
#include "platform/room/livekit/webrtc/peer_link.h"
#include "platform/room/livekit/webrtc/pull_audio_device.h"
#include "platform/room/livekit/webrtc/video_bridge.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include <pthread.h>
#include <sched.h>
#include <srtp2/srtp.h>
#include <nlohmann/json.hpp>

#include "async/oneshot.h"
#include "platform/room/livekit/sdp_stereo.h"

namespace morvo::platform::room::livekit {

namespace {

// libwebrtc's task queues ask for real-time threads (SCHED_FIFO, priority 2 to 98 by the queue's
// priority, the encoder's 49). A user without the right is refused and gets ordinary threads,
// but a process that may (root, or a user given real-time priority for audio) gets them, and so
// do the threads those start: the VP8 encoder's workers, which spin while they wait for a row of
// another thread. On two cores two such workers took both cores for minutes: the encoder thread
// they waited for ran 0.08 s in 10 minutes, no frame went out, and every ordinary thread of the
// machine (the room's own, the other programs) crawled. So each queue turns its thread back to
// the ordinary policy before it runs anything else.
class OrdinaryTaskQueues : public webrtc::TaskQueueFactory {
 public:
  explicit OrdinaryTaskQueues(std::unique_ptr<webrtc::TaskQueueFactory> queues)
      : queues_(std::move(queues)) {}

  std::unique_ptr<webrtc::TaskQueueBase, webrtc::TaskQueueDeleter> CreateTaskQueue(
      absl::string_view name, Priority priority) const override {
    auto queue = queues_->CreateTaskQueue(name, priority);
    // The queue's first task, so it runs before any work posted later.
    queue->PostTask([] {
      const sched_param ordinary{};
      ::pthread_setschedparam(::pthread_self(), SCHED_OTHER, &ordinary);
    });
    return queue;
  }

 private:
  std::unique_ptr<webrtc::TaskQueueFactory> queues_;
};

// The process's peer connection factory and its threads, made on first use and kept for the
// life of the process (libwebrtc's threads must outlive every connection made on them).
class PeerEngine {
 public:
  static PeerEngine& get() {
    static PeerEngine* engine =
        new PeerEngine();  // never destroyed: connections may outlive statics
    return *engine;
  }

  webrtc::PeerConnectionFactoryInterface* factory() { return factory_.get(); }
  rtc::Thread* signaling() { return signaling_.get(); }

 private:
  PeerEngine() {
    rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
    // libsrtp's set-up runs its self-tests: 50 ms on an idle machine, 130 ms and more on a busy
    // one. libwebrtc ran it for a call's first SRTP session, right after the DTLS handshake, so
    // the others' first words waited for it, on every call (it shuts libsrtp down with the last
    // session). It runs once, here, before any session can exist.
    cricket::ProhibitLibsrtpInitialization();
    if (const auto status = srtp_init(); status != srtp_err_status_ok)
      std::fprintf(stderr, "room: libsrtp did not start (error %d)\n", int(status));
    network_ = rtc::Thread::CreateWithSocketServer();
    network_->SetName("lk-network", nullptr);
    network_->Start();
    worker_ = rtc::Thread::Create();
    worker_->SetName("lk-worker", nullptr);
    worker_->Start();
    signaling_ = rtc::Thread::Create();
    signaling_->SetName("lk-signaling", nullptr);
    signaling_->Start();
    device_ = worker_->BlockingCall([] { return create_pull_audio_device(); });
    // What webrtc::CreatePeerConnectionFactory puts together, with task queues of our own.
    webrtc::PeerConnectionFactoryDependencies dependencies;
    dependencies.network_thread = network_.get();
    dependencies.worker_thread = worker_.get();
    dependencies.signaling_thread = signaling_.get();
    dependencies.socket_factory = network_->socketserver();
    dependencies.task_queue_factory =
        std::make_unique<OrdinaryTaskQueues>(webrtc::CreateDefaultTaskQueueFactory());
    dependencies.call_factory = webrtc::CreateCallFactory();
    dependencies.event_log_factory =
        std::make_unique<webrtc::RtcEventLogFactory>(dependencies.task_queue_factory.get());
    cricket::MediaEngineDependencies media;
    media.task_queue_factory = dependencies.task_queue_factory.get();
    media.adm = device_;
    media.audio_encoder_factory = webrtc::CreateAudioEncoderFactory<webrtc::AudioEncoderOpus>();
    media.audio_decoder_factory = webrtc::CreateAudioDecoderFactory<webrtc::AudioDecoderOpus>();
    media.audio_processing = webrtc::AudioProcessingBuilder().Create();
    media.video_encoder_factory = webrtc::CreateBuiltinVideoEncoderFactory();
    media.video_decoder_factory = webrtc::CreateBuiltinVideoDecoderFactory();
    dependencies.media_engine = cricket::CreateMediaEngine(std::move(media));
    factory_ = webrtc::CreateModularPeerConnectionFactory(std::move(dependencies));
  }

  std::unique_ptr<rtc::Thread> network_;
  std::unique_ptr<rtc::Thread> worker_;
  std::unique_ptr<rtc::Thread> signaling_;
  rtc::scoped_refptr<webrtc::AudioDeviceModule> device_;
  rtc::scoped_refptr<webrtc::PeerConnectionFactoryInterface> factory_;
};

LinkState state_from(webrtc::PeerConnectionInterface::PeerConnectionState state) {
  using S = webrtc::PeerConnectionInterface::PeerConnectionState;
  switch (state) {
    case S::kNew:
      return LinkState::New;
    case S::kConnecting:
      return LinkState::Connecting;
    case S::kConnected:
      return LinkState::Connected;
    case S::kDisconnected:
      return LinkState::Disconnected;
    case S::kFailed:
      return LinkState::Failed;
    case S::kClosed:
      return LinkState::Closed;
  }
  return LinkState::Failed;
}

// Observers that hand one result to a waiting task.
class DescriptionCreated : public webrtc::CreateSessionDescriptionObserver {
 public:
  explicit DescriptionCreated(
      async::OneshotSender<
          std::variant<std::unique_ptr<webrtc::SessionDescriptionInterface>, std::string>>
          reply)
      : reply_(std::move(reply)) {}
  void OnSuccess(webrtc::SessionDescriptionInterface* description) override {
    reply_.send(std::unique_ptr<webrtc::SessionDescriptionInterface>(description));
  }
  void OnFailure(webrtc::RTCError error) override { reply_.send(std::string(error.message())); }

 private:
  async::OneshotSender<
      std::variant<std::unique_ptr<webrtc::SessionDescriptionInterface>, std::string>>
      reply_;
};

class RemoteSet : public webrtc::SetRemoteDescriptionObserverInterface {
 public:
  explicit RemoteSet(async::OneshotSender<std::string> reply) : reply_(std::move(reply)) {}
  void OnSetRemoteDescriptionComplete(webrtc::RTCError error) override {
    reply_.send(error.ok() ? std::string() : std::string("remote description: ") + error.message());
  }

 private:
  async::OneshotSender<std::string> reply_;
};

class LocalSet : public webrtc::SetLocalDescriptionObserverInterface {
 public:
  explicit LocalSet(async::OneshotSender<std::string> reply) : reply_(std::move(reply)) {}
  void OnSetLocalDescriptionComplete(webrtc::RTCError error) override {
    reply_.send(error.ok() ? std::string() : std::string("local description: ") + error.message());
  }

 private:
  async::OneshotSender<std::string> reply_;
};

class StatsDelivered : public webrtc::RTCStatsCollectorCallback {
 public:
  explicit StatsDelivered(async::OneshotSender<std::vector<RtcStats>> reply)
      : reply_(std::move(reply)) {}
  void OnStatsDelivered(const rtc::scoped_refptr<const webrtc::RTCStatsReport>& report) override {
    std::vector<RtcStats> entries;
    for (const auto& stats : *report) entries.push_back(map(stats));
    reply_.send(std::move(entries));
  }

 private:
  template <class M, class T>
  static void read(const M& member, T& out) {
    if (member.is_defined()) out = static_cast<T>(*member);
  }

  static RtcStats map(const webrtc::RTCStats& stats) {
    const std::string type = stats.type();
    if (type == webrtc::RTCInboundRTPStreamStats::kType) {
      const auto& in = stats.cast_to<webrtc::RTCInboundRTPStreamStats>();
      InboundRtpStats out;
      out.id = in.id();
      read(in.kind, out.kind);
      read(in.jitter_buffer_delay, out.jitter_buffer_delay_s);
      read(in.jitter_buffer_emitted_count, out.jitter_buffer_emitted_count);
      read(in.packets_received, out.packets_received);
      read(in.packets_lost, out.packets_lost);
      read(in.track_identifier, out.track_identifier);
      read(in.concealed_samples, out.concealed_samples);
      read(in.inserted_samples_for_deceleration, out.inserted_samples_for_deceleration);
      read(in.removed_samples_for_acceleration, out.removed_samples_for_acceleration);
      return out;
    }
    if (type == webrtc::RTCIceCandidatePairStats::kType) {
      const auto& pair = stats.cast_to<webrtc::RTCIceCandidatePairStats>();
      CandidatePairStats out;
      out.id = pair.id();
      read(pair.local_candidate_id, out.local_candidate_id);
      read(pair.remote_candidate_id, out.remote_candidate_id);
      read(pair.nominated, out.nominated);
      if (pair.current_round_trip_time.is_defined())
        out.current_round_trip_time_s = *pair.current_round_trip_time;
      const std::string state = pair.state.is_defined() ? *pair.state : std::string();
      out.state = state == "succeeded"     ? CandidatePairState::Succeeded
                  : state == "in-progress" ? CandidatePairState::InProgress
                  : state == "failed"      ? CandidatePairState::Failed
                  : state == "waiting"     ? CandidatePairState::Waiting
                                           : CandidatePairState::Frozen;
      return out;
    }
    if (type == webrtc::RTCLocalIceCandidateStats::kType) {
      const auto& local = stats.cast_to<webrtc::RTCLocalIceCandidateStats>();
      LocalCandidateStats out;
      out.id = local.id();
      read(local.protocol, out.protocol);
      read(local.candidate_type, out.candidate_type);
      return out;
    }
    return OtherStats{stats.id(), type};
  }

  async::OneshotSender<std::vector<RtcStats>> reply_;
};

constexpr std::string_view kEngineGone = "the media engine dropped the request";

}  // namespace

void start_peer_engine() {
  // The engine lives as long as the process; the future joins its builder at exit, should the
  // program end while the engine is still being made.
  static const std::future<void> building =
      std::async(std::launch::async, [] { (void)PeerEngine::get(); });
}

// The observer's calls all come on libwebrtc's signalling thread, and every call into the
// connection or a track hops to that thread and waits for it. So no lock is held across a call
// into the engine, and the callbacks take no lock at all: one that did would wait for a caller
// that waits for the signalling thread, which waits for the callback.
struct PeerLink::Impl : public webrtc::PeerConnectionObserver {
  LinkCallbacks callbacks;
  // No callback once set. Close() runs on the signalling thread after the callback in progress,
  // so none runs once the destructor's Close() has returned.
  std::atomic<bool> closing{false};
  std::atomic<LinkState> state{LinkState::New};
  std::atomic<bool> answered{false};
  rtc::scoped_refptr<webrtc::PeerConnectionInterface> connection;
  rtc::scoped_refptr<webrtc::DataChannelInterface> data_channel;
  std::mutex tracks_mutex;  // held only to read or change local_tracks, never across an engine call
  std::map<std::string, rtc::scoped_refptr<webrtc::MediaStreamTrackInterface>>
      local_tracks;                     // guarded by tracks_mutex
  std::set<std::string> stereo_tracks;  // guarded by tracks_mutex: two-channel local audio

  // The mids of the sections that send a two-channel track.
  std::set<std::string> stereo_mids() {
    std::set<std::string> ids;
    {
      std::lock_guard lock(tracks_mutex);
      ids = stereo_tracks;
    }
    std::set<std::string> mids;
    if (ids.empty()) return mids;
    for (const auto& transceiver : connection->GetTransceivers()) {
      const auto track = transceiver->sender()->track();
      const auto mid = transceiver->mid();
      if (track && mid && ids.count(track->id()) != 0) mids.insert(*mid);
    }
    return mids;
  }

  void OnSignalingChange(webrtc::PeerConnectionInterface::SignalingState) override {}
  void OnDataChannel(rtc::scoped_refptr<webrtc::DataChannelInterface>) override {}
  void OnIceGatheringChange(webrtc::PeerConnectionInterface::IceGatheringState) override {}
  void OnConnectionChange(webrtc::PeerConnectionInterface::PeerConnectionState new_state) override {
    state = state_from(new_state);
    if (!closing && callbacks.on_state) callbacks.on_state(state.load());
  }
  void OnTrack(rtc::scoped_refptr<webrtc::RtpTransceiverInterface> transceiver) override {
    auto receiver = transceiver->receiver();
    auto track = receiver->track();
    if (!track || track->kind() != webrtc::MediaStreamTrackInterface::kAudioKind) return;
    const auto streams = receiver->stream_ids();
    auto audio =
        std::make_shared<RemoteAudio>(static_cast<webrtc::AudioTrackInterface*>(track.get()));
    if (closing || !callbacks.on_remote_audio) return;
    callbacks.on_remote_audio(streams.empty() ? std::string() : streams.front(), track->id(),
                              std::move(audio));
  }
  void OnRemoveTrack(rtc::scoped_refptr<webrtc::RtpReceiverInterface> receiver) override {
    auto track = receiver->track();
    if (!track) return;
    if (!closing && callbacks.on_remote_gone) callbacks.on_remote_gone(track->id());
  }
  void OnIceCandidate(const webrtc::IceCandidateInterface* candidate) override {
    std::string sdp;
    if (!candidate->ToString(&sdp)) return;
    nlohmann::json json{{"candidate", sdp},
                        {"sdpMid", candidate->sdp_mid()},
                        {"sdpMLineIndex", candidate->sdp_mline_index()}};
    if (!closing && callbacks.on_candidate) callbacks.on_candidate(json.dump());
  }

  async::Task<std::string> set_remote(webrtc::SdpType type, const std::string& sdp) {
    webrtc::SdpParseError parse_error;
    auto description = webrtc::CreateSessionDescription(type, sdp, &parse_error);
    if (!description) co_return "unreadable description: " + parse_error.description;
    auto [reply, done] = async::oneshot<std::string>();
    connection->SetRemoteDescription(std::move(description),
                                     rtc::make_ref_counted<RemoteSet>(std::move(reply)));
    auto result = co_await done.recv();
    co_return result ? *result : std::string(kEngineGone);
  }

  async::Task<SdpResult> create_and_set_local(bool offer, bool ice_restart) {
    auto [reply, created] = async::oneshot<
        std::variant<std::unique_ptr<webrtc::SessionDescriptionInterface>, std::string>>();
    webrtc::PeerConnectionInterface::RTCOfferAnswerOptions options;
    options.ice_restart = ice_restart;
    auto observer = rtc::make_ref_counted<DescriptionCreated>(std::move(reply));
    if (offer) {
      connection->CreateOffer(observer.get(), options);
    } else {
      connection->CreateAnswer(observer.get(), options);
    }
    auto result = co_await created.recv();
    if (!result) co_return SdpResult(std::in_place_index<1>, std::string(kEngineGone));
    if (result->index() == 1) co_return SdpResult(std::in_place_index<1>, std::get<1>(*result));
    auto description = std::move(std::get<0>(*result));
    std::string sdp;
    description->ToString(&sdp);
    auto [set_reply, set] = async::oneshot<std::string>();
    connection->SetLocalDescription(std::move(description),
                                    rtc::make_ref_counted<LocalSet>(std::move(set_reply)));
    auto error = co_await set.recv();
    if (!error) co_return SdpResult(std::in_place_index<1>, std::string(kEngineGone));
    if (!error->empty()) co_return SdpResult(std::in_place_index<1>, *error);
    co_return SdpResult(std::in_place_index<0>, std::move(sdp));
  }
};

std::unique_ptr<PeerLink> PeerLink::create(const LinkConfig& config, LinkCallbacks callbacks,
                                           std::string& error) {
  auto impl = std::make_unique<Impl>();
  impl->callbacks = std::move(callbacks);
  webrtc::PeerConnectionInterface::RTCConfiguration rtc_config;
  rtc_config.sdp_semantics = webrtc::SdpSemantics::kUnifiedPlan;
  rtc_config.continual_gathering_policy = webrtc::PeerConnectionInterface::GATHER_CONTINUALLY;
  for (const auto& url : config.ice_server_urls) {
    webrtc::PeerConnectionInterface::IceServer server;
    server.urls.push_back(url);
    rtc_config.servers.push_back(server);
  }
  webrtc::PeerConnectionDependencies dependencies(impl.get());
  auto made =
      PeerEngine::get().factory()->CreatePeerConnectionOrError(rtc_config, std::move(dependencies));
  if (!made.ok()) {
    error = made.error().message();
    return nullptr;
  }
  impl->connection = made.MoveValue();
  if (config.with_data_channel) {
    webrtc::DataChannelInit init;
    init.ordered = true;
    auto channel = impl->connection->CreateDataChannelOrError("_reliable", &init);
    if (channel.ok()) impl->data_channel = channel.MoveValue();
  }
  return std::unique_ptr<PeerLink>(new PeerLink(std::move(impl)));
}

PeerLink::PeerLink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

PeerLink::~PeerLink() {
  impl_->closing = true;
  // Close() runs on the signalling thread and returns once the connection is down; no observer
  // call comes after it.
  if (impl_->data_channel) impl_->data_channel->Close();
  impl_->connection->Close();
  impl_->data_channel = nullptr;
  impl_->connection = nullptr;
}

async::Task<SdpResult> PeerLink::answer(std::string offer_sdp) {
  const std::string error = co_await impl_->set_remote(webrtc::SdpType::kOffer, offer_sdp);
  if (!error.empty()) co_return SdpResult(std::in_place_index<1>, error);
  co_return co_await impl_->create_and_set_local(false, false);
}

async::Task<SdpResult> PeerLink::offer(bool ice_restart) {
  return impl_->create_and_set_local(true, ice_restart);
}

async::Task<SdpResult> PeerLink::accept_answer(std::string answer_sdp) {
  const std::string answer = with_opus_stereo(answer_sdp, impl_->stereo_mids());
  const std::string error = co_await impl_->set_remote(webrtc::SdpType::kAnswer, answer);
  if (!error.empty()) co_return SdpResult(std::in_place_index<1>, error);
  impl_->answered = true;
  co_return SdpResult(std::in_place_index<0>, std::string());
}

bool PeerLink::add_candidate(const std::string& candidate_json) {
  const auto json = nlohmann::json::parse(candidate_json, nullptr, false);
  if (!json.is_object() || !json.contains("candidate") || !json["candidate"].is_string())
    return false;
  const std::string mid = json.value("sdpMid", std::string());
  const int index = json.contains("sdpMLineIndex") && json["sdpMLineIndex"].is_number_integer()
                        ? json["sdpMLineIndex"].get<int>()
                        : 0;
  webrtc::SdpParseError parse_error;
  std::unique_ptr<webrtc::IceCandidateInterface> candidate(
      webrtc::CreateIceCandidate(mid, index, json["candidate"].get<std::string>(), &parse_error));
  if (!candidate) return false;
  return impl_->connection->AddIceCandidate(candidate.get());
}

bool PeerLink::add_audio_track(const WebRtcAudioSource& source, const std::string& track_id,
                               const std::string& stream_id, std::string& error) {
  auto track = PeerEngine::get().factory()->CreateAudioTrack(track_id, source.engine_source());
  if (!track) {
    error = "the media engine could not make an audio track";
    return false;
  }
  auto sender = impl_->connection->AddTrack(track, {stream_id});
  if (!sender.ok()) {
    error = sender.error().message();
    return false;
  }
  std::lock_guard lock(impl_->tracks_mutex);
  impl_->local_tracks[track_id] = track;
  if (source.channels() == 2) impl_->stereo_tracks.insert(track_id);
  return true;
}

namespace {

std::string_view codec_name(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::VP8:
      return "VP8";
    case VideoCodec::H264:
      return "H264";
    case VideoCodec::VP9:
      return "VP9";
    case VideoCodec::AV1:
      return "AV1";
  }
  return "VP8";
}

// Tells once per process that a wanted codec could not be put first: every later publish of
// this engine meets the same gap, and a line per share would say nothing new.
void note_codec_not_preferred(VideoCodec codec, const std::string& why) {
  static std::array<std::atomic_bool, 4> told{};  // one per VideoCodec
  if (told.at(static_cast<std::size_t>(codec)).exchange(true)) return;
  const auto name = codec_name(codec);
  std::fprintf(stderr,
               "room: video codec %.*s could not be preferred, the engine's order stays: %s\n",
               static_cast<int>(name.size()), name.data(), why.c_str());
}

// Puts the wanted codec first in the transceiver's list; leaves the engine's order (and says so)
// when the engine cannot send it or does not take the order.
void prefer_codec(webrtc::RtpTransceiverInterface& transceiver, VideoCodec codec) {
  auto capabilities =
      PeerEngine::get().factory()->GetRtpSenderCapabilities(cricket::MEDIA_TYPE_VIDEO);
  auto& codecs = capabilities.codecs;
  const auto wanted = [name = codec_name(codec)](const webrtc::RtpCodecCapability& c) {
    return c.name == name;
  };
  if (std::none_of(codecs.begin(), codecs.end(), wanted)) {
    std::string offered;
    for (const auto& c : codecs) {
      if (offered.find(c.name) != std::string::npos) continue;
      offered += (offered.empty() ? "" : ", ") + c.name;
    }
    note_codec_not_preferred(codec, "the engine sends only " + offered);
    return;
  }
  std::stable_partition(codecs.begin(), codecs.end(), wanted);
  if (auto set = transceiver.SetCodecPreferences(codecs); !set.ok())
    note_codec_not_preferred(codec, set.message());
}

// The cap for a track published without one: the engine has no ceiling of its own and would
// start from none. Figures of the usual video presets for each size.
VideoEncoding default_video_encoding(VideoResolution resolution) {
  const std::uint64_t pixels = std::uint64_t{resolution.width} * resolution.height;
  if (pixels <= 320 * 180) return {150'000, 0};
  if (pixels <= 640 * 360) return {500'000, 0};
  if (pixels <= 1280 * 720) return {1'700'000, 0};
  return {3'000'000, 0};
}

}  // namespace

bool PeerLink::add_video_track(const WebRtcVideoSource& source, const std::string& track_id,
                               const std::string& stream_id, VideoCodec codec,
                               const std::optional<VideoEncoding>& encoding, std::string& error) {
  auto track = PeerEngine::get().factory()->CreateVideoTrack(track_id, source.engine_source());
  if (!track) {
    error = "the media engine could not make a video track";
    return false;
  }
  auto added = impl_->connection->AddTrack(track, {stream_id});
  if (!added.ok()) {
    error = added.error().message();
    return false;
  }
  auto sender = added.MoveValue();
  for (const auto& transceiver : impl_->connection->GetTransceivers()) {
    if (transceiver->sender() == sender) prefer_codec(*transceiver, codec);
  }
  const VideoEncoding cap = encoding.value_or(default_video_encoding(source.resolution()));
  auto parameters = sender->GetParameters();
  for (auto& layer : parameters.encodings) {
    if (cap.max_bitrate_bps > 0) layer.max_bitrate_bps = static_cast<int>(cap.max_bitrate_bps);
    if (cap.max_framerate_fps > 0) layer.max_framerate = cap.max_framerate_fps;
  }
  (void)sender->SetParameters(parameters);
  std::lock_guard lock(impl_->tracks_mutex);
  impl_->local_tracks[track_id] = track;
  return true;
}

void PeerLink::set_track_enabled(const std::string& track_id, bool enabled) {
  rtc::scoped_refptr<webrtc::MediaStreamTrackInterface> track;
  {
    std::lock_guard lock(impl_->tracks_mutex);
    auto it = impl_->local_tracks.find(track_id);
    if (it == impl_->local_tracks.end()) return;
    track = it->second;
  }
  // Posted, not waited for: the signalling thread may be busy (a callback of this link, a
  // negotiation) and a mute must never wait on it. Posted tasks run in order, so the last
  // change wins.
  PeerEngine::get().signaling()->PostTask(
      [track = std::move(track), enabled] { track->set_enabled(enabled); });
}

async::Task<std::vector<RtcStats>> PeerLink::stats() {
  auto [reply, delivered] = async::oneshot<std::vector<RtcStats>>();
  impl_->connection->GetStats(rtc::make_ref_counted<StatsDelivered>(std::move(reply)).get());
  auto entries = co_await delivered.recv();
  co_return entries ? std::move(*entries) : std::vector<RtcStats>{};
}

LinkState PeerLink::state() const { return impl_->state.load(); }

bool PeerLink::answered() const { return impl_->answered.load(); }

}  // namespace morvo::platform::room::livekit

/*
 * Ties the room interface to LiveKit: connecting goes to the signalling room, and the sources made
 * here are the types that publishing later looks for. The client keeps no state of its own.
 */
#include <memory>

#include "async/runtime.h"
#include "platform/room/livekit/livekit_room.h"
#include "platform/room/livekit/webrtc/audio_bridge.h"
#include "platform/room/livekit/webrtc/peer_link.h"
#include "platform/room/livekit/webrtc/video_bridge.h"

namespace morvo::platform::room {

namespace {

class LiveKitClient final : public RoomClient {
 public:
  async::Task<RoomResult<Connection>> connect(std::string url, std::string token,
                                              RoomOptions options) override {
    // The room's own loops run where the caller's tasks run.
    auto executor = co_await asio::this_coro::executor;
    co_return co_await livekit::connect_signalling_room(executor, std::move(url), std::move(token),
                                                        options);
  }

  // The options and the last argument are ignored; only the sample rate and channel count reach
  // the source.
  std::shared_ptr<AudioSource> create_audio_source(AudioSourceOptions, std::uint32_t sample_rate_hz,
                                                   std::uint32_t channels, std::uint32_t) override {
    // Publishing casts the source back to this type and fails with an Internal error otherwise; 2
    // channels announce the track as stereo.
    return std::make_shared<livekit::WebRtcAudioSource>(sample_rate_hz, channels);
  }

  std::shared_ptr<VideoSource> create_video_source(VideoResolution resolution,
                                                   bool is_screencast) override {
    // The add-track request later reads the resolution back from this source.
    return std::make_shared<livekit::WebRtcVideoSource>(resolution, is_screencast);
  }
};

}  // namespace

std::unique_ptr<RoomClient> create_room_client() {
  // Runs before the client exists, so the engine start precedes every source or connection made
  // through it.
  livekit::start_peer_engine();
  return std::make_unique<LiveKitClient>();
}

}  // namespace morvo::platform::room

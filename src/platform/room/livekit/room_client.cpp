#include <memory>

#include "platform/room/livekit/livekit_room.h"
#include "platform/room/livekit/webrtc/audio_bridge.h"
#include "rt/runtime.h"

namespace morvo::platform::room {

namespace {

// Video is not sent by this client yet: pictures are dropped and publishing one fails.
class DroppingVideoSource final : public VideoSource {
 public:
  explicit DroppingVideoSource(VideoResolution resolution) : resolution_(resolution) {}
  void capture_frame(const I420Frame&, VideoRotation, std::int64_t) override {}
  VideoResolution resolution() const override { return resolution_; }

 private:
  VideoResolution resolution_;
};

class LiveKitClient final : public RoomClient {
 public:
  rt::Task<RoomResult<Connection>> connect(std::string url, std::string token, RoomOptions options) override {
    // The room's own loops run where the caller's tasks run.
    auto executor = co_await asio::this_coro::executor;
    co_return co_await livekit::connect_signalling_room(executor, std::move(url), std::move(token), options);
  }

  std::shared_ptr<AudioSource> create_audio_source(AudioSourceOptions, std::uint32_t sample_rate_hz,
                                                   std::uint32_t channels, std::uint32_t) override {
    return std::make_shared<livekit::WebRtcAudioSource>(sample_rate_hz, channels);
  }

  std::shared_ptr<VideoSource> create_video_source(VideoResolution resolution, bool) override {
    return std::make_shared<DroppingVideoSource>(resolution);
  }
};

}  // namespace

std::unique_ptr<RoomClient> create_room_client() { return std::make_unique<LiveKitClient>(); }

}  // namespace morvo::platform::room

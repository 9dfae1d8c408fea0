#pragma once

// Pictures from the program into libwebrtc: a local video source fed with I420 frames
// (room::VideoSource). A frame is copied at once, scaled down when the encoder asks for less,
// and dropped when nobody is sending the track yet or when its planes do not match its size.

#include <cstdint>

#include "platform/room/room.h"

namespace webrtc {
class VideoTrackSourceInterface;
}  // namespace webrtc

namespace morvo::platform::room::livekit {

class PictureSource;

class WebRtcVideoSource final : public VideoSource {
 public:
  WebRtcVideoSource(VideoResolution resolution, bool is_screencast);
  ~WebRtcVideoSource() override;
  WebRtcVideoSource(const WebRtcVideoSource&) = delete;
  WebRtcVideoSource& operator=(const WebRtcVideoSource&) = delete;

  void capture_frame(const I420Frame& frame, VideoRotation rotation,
                     std::int64_t timestamp_us) override;
  [[nodiscard]] VideoResolution resolution() const override { return resolution_; }

  // The libwebrtc source behind it (a reference-counted object; the caller adds a reference).
  [[nodiscard]] webrtc::VideoTrackSourceInterface* engine_source() const;

 private:
  const VideoResolution resolution_;
  PictureSource* source_;  // one reference held
};

// True when the frame's planes hold what its size and strides say (a frame that does not is
// dropped rather than read past its end).
[[nodiscard]] bool i420_frame_is_whole(const I420Frame& frame);

}  // namespace morvo::platform::room::livekit

/*
 * Feeds the program's pictures into libwebrtc. A captured frame is checked against its own
 * strides, offered to the base class's adapter, copied, cropped and scaled if the adapter asked
 * for another size, and handed to the track's sinks. The wrapper seen by the program owns one
 * reference to the engine's source, so tracks that hold references of their own can outlive it.
 */
#include "platform/room/livekit/webrtc/webrtc_headers.h"  // first: see the file

#include "platform/room/livekit/webrtc/video_bridge.h"

#include <api/video/i420_buffer.h>
#include <api/video/video_frame.h>
#include <media/base/adapted_video_track_source.h>
#include <rtc_base/time_utils.h>

namespace morvo::platform::room::livekit {

namespace {

webrtc::VideoRotation engine_rotation(VideoRotation rotation) {
  switch (rotation) {
    case VideoRotation::R0:
      return webrtc::kVideoRotation_0;
    case VideoRotation::R90:
      return webrtc::kVideoRotation_90;
    case VideoRotation::R180:
      return webrtc::kVideoRotation_180;
    case VideoRotation::R270:
      return webrtc::kVideoRotation_270;
  }
  // Reached when the value is none of the enumerators; the picture is then sent unturned.
  return webrtc::kVideoRotation_0;
}

}  // namespace

bool i420_frame_is_whole(const I420Frame& frame) {
  if (frame.width == 0 || frame.height == 0) return false;
  // Chroma planes have half the size, rounded up: a picture 5 wide needs 3 chroma samples a row.
  const std::uint64_t chroma_width = (frame.width + 1) / 2;
  const std::uint64_t chroma_height = (frame.height + 1) / 2;
  // Plane sizes are multiplied in 64 bits, so a large stride times a large height does not wrap to
  // a small number and pass.
  return frame.stride_y >= frame.width && frame.stride_u >= chroma_width &&
         frame.stride_v >= chroma_width &&
         frame.data_y.size() >= std::uint64_t{frame.stride_y} * frame.height &&
         frame.data_u.size() >= std::uint64_t{frame.stride_u} * chroma_height &&
         frame.data_v.size() >= std::uint64_t{frame.stride_v} * chroma_height;
}

// A live, local source; the adapter in the base class scales to what the encoder wants.
class PictureSource : public rtc::AdaptedVideoTrackSource {
 public:
  explicit PictureSource(bool is_screencast) : is_screencast_(is_screencast) {}

  SourceState state() const override { return kLive; }
  bool remote() const override { return false; }
  bool is_screencast() const override { return is_screencast_; }
  // A definite false, where an empty optional would leave the choice to the engine.
  absl::optional<bool> needs_denoising() const override { return false; }

  void push(const I420Frame& frame, VideoRotation rotation) {
    if (!i420_frame_is_whole(frame)) return;
    const int width = static_cast<int>(frame.width);
    const int height = static_cast<int>(frame.height);
    // The engine's own clock: the encoder paces and orders frames by it.
    const std::int64_t now_us = rtc::TimeMicros();
    int out_width = 0, out_height = 0, crop_width = 0, crop_height = 0, crop_x = 0, crop_y = 0;
    if (!AdaptFrame(width, height, now_us, &out_width, &out_height, &crop_width, &crop_height,
                    &crop_x, &crop_y)) {
      return;  // nobody sends it yet, or the adapter drops this one to keep the frame rate
    }
    // The copy lets the engine keep the picture after the caller reuses its planes.
    rtc::scoped_refptr<webrtc::I420Buffer> buffer = webrtc::I420Buffer::Copy(
        width, height, frame.data_y.data(), static_cast<int>(frame.stride_y), frame.data_u.data(),
        static_cast<int>(frame.stride_u), frame.data_v.data(), static_cast<int>(frame.stride_v));
    // The crop rectangle is in source pixels and the output size in target pixels; when the sizes
    // match, the first copy goes out as it is.
    if (out_width != width || out_height != height) {
      auto scaled = webrtc::I420Buffer::Create(out_width, out_height);
      scaled->CropAndScaleFrom(*buffer, crop_x, crop_y, crop_width, crop_height);
      buffer = scaled;
    }
    // The pixels are not turned here; the angle travels with the frame.
    OnFrame(webrtc::VideoFrame::Builder()
                .set_video_frame_buffer(buffer)
                .set_rotation(engine_rotation(rotation))
                .set_timestamp_us(now_us)
                .build());
  }

 private:
  const bool is_screencast_;
};

WebRtcVideoSource::WebRtcVideoSource(VideoResolution resolution, bool is_screencast)
    : resolution_(resolution), source_(new rtc::RefCountedObject<PictureSource>(is_screencast)) {
  // The object starts with a count of zero; this takes the reference that the destructor gives
  // back.
  source_->AddRef();
}

WebRtcVideoSource::~WebRtcVideoSource() { source_->Release(); }

webrtc::VideoTrackSourceInterface* WebRtcVideoSource::engine_source() const { return source_; }

// The caller's timestamp is ignored, because push stamps frames with the engine's clock.
void WebRtcVideoSource::capture_frame(const I420Frame& frame, VideoRotation rotation,
                                      std::int64_t) {
  source_->push(frame, rotation);
}

}  // namespace morvo::platform::room::livekit

/*
 * Turns raw capture results into the one stored I420 picture that readers copy. Data runs one way:
 * store_captured_frame sorts errors from pictures, convert_frame checks and converts the pixels,
 * and stored_size decides whether a second, scaled picture is needed. The slow work happens before
 * a lock is taken, and the frame and reply mutexes are held one after the other, never together.
 */
#include "screen_capture/frame_store.h"

#include <libyuv/convert.h>
#include <libyuv/scale.h>

#include <algorithm>
#include <cmath>

namespace morvo::screen_capture {

using platform::room::I420Frame;
using platform::screen::CaptureError;
using platform::screen::FrameView;

namespace {

std::uint32_t scaled_side(std::uint32_t side, double factor) {
  // The clamp keeps the cast to 32 bits defined. Clearing the lowest bit then makes the side even,
  // as the half-size chroma planes need: 405 becomes 404, while 1 becomes 0 and is lifted to 2.
  const double scaled = std::clamp(std::trunc(side * factor), 0.0, 4294967295.0);
  const auto even = static_cast<std::uint32_t>(scaled) & ~std::uint32_t{1};
  return std::max<std::uint32_t>(even, 2);
}

}  // namespace

StoredSize stored_size(std::uint32_t width, std::uint32_t height) {
  // One factor serves both sides, so the shape is kept apart from rounding. For 1080 x 1920 it is
  // min(1.185, 0.375, 1) = 0.375, which gives 405 x 720, stored as 404 x 720.
  const double factor = std::min({static_cast<double>(kMaxStoredWidth) / width,
                                  static_cast<double>(kMaxStoredHeight) / height, 1.0});
  return {scaled_side(width, factor), scaled_side(height, factor)};
}

std::optional<I420Frame> convert_frame(const FrameView& frame) {
  if (frame.width < 2 || frame.height < 2) return std::nullopt;
  const std::uint32_t width = frame.width & ~std::uint32_t{1};
  const std::uint32_t height = frame.height & ~std::uint32_t{1};
  // The products are taken in 64 bits so that a huge size cannot wrap and pass the check. The last
  // row must also have its full stride.
  if (frame.stride < std::uint64_t{width} * 4 ||
      frame.data.size() < std::uint64_t{height} * frame.stride) {
    return std::nullopt;
  }
  I420Frame full = I420Frame::allocate(width, height);
  libyuv::ARGBToI420(frame.data.data(), static_cast<int>(frame.stride), full.data_y.data(),
                     static_cast<int>(full.stride_y), full.data_u.data(),
                     static_cast<int>(full.stride_u), full.data_v.data(),
                     static_cast<int>(full.stride_v), static_cast<int>(width),
                     static_cast<int>(height));
  const StoredSize target = stored_size(width, height);
  if (target == StoredSize{width, height}) return full;
  I420Frame scaled = I420Frame::allocate(target.width, target.height);
  libyuv::I420Scale(
      full.data_y.data(), static_cast<int>(full.stride_y), full.data_u.data(),
      static_cast<int>(full.stride_u), full.data_v.data(), static_cast<int>(full.stride_v),
      static_cast<int>(width), static_cast<int>(height), scaled.data_y.data(),
      static_cast<int>(scaled.stride_y), scaled.data_u.data(), static_cast<int>(scaled.stride_u),
      scaled.data_v.data(), static_cast<int>(scaled.stride_v), static_cast<int>(target.width),
      static_cast<int>(target.height), libyuv::kFilterBox);
  return scaled;
}

void store_captured_frame(FrameCallbackState& state,
                          const platform::screen::CaptureResult& result) {
  if (const auto* error = std::get_if<CaptureError>(&result)) {
    if (*error == CaptureError::Permanent) state.ended->store(true);
    return;
  }
  // Converted outside the mutex, so readers wait only for the move below, not for libyuv.
  auto picture = convert_frame(std::get<FrameView>(result));
  if (!picture) return;
  {
    std::lock_guard lock(state.frame->mutex);
    state.frame->picture = std::move(picture);
  }
  // The reply goes out after the picture is stored, so a pick that sees true can count on a
  // picture being there. The reset makes later frames skip this.
  std::lock_guard lock(state.reply_mutex);
  if (state.reply) {
    state.reply->send(true);
    state.reply.reset();
  }
}

std::optional<I420Frame> copy_latest(LatestFrame& frame) {
  std::lock_guard lock(frame.mutex);
  return frame.picture;
}

}  // namespace morvo::screen_capture

#pragma once
// The newest captured picture of a share. The capturer's callback converts every picture to
// I420 of at most kMaxStoredWidth x kMaxStoredHeight once and replaces the stored one; readers
// (the frame pump, the preview) copy or convert it under the mutex. Only the newest picture is
// kept, so a slow reader never makes pictures queue up.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/room/room.h"
#include "platform/screen/screen.h"
#include "screen_capture/start_reply.h"

namespace morvo::screen_capture {

inline constexpr std::uint32_t kMaxStoredWidth = 1280;
inline constexpr std::uint32_t kMaxStoredHeight = 720;

struct LatestFrame {
  std::mutex mutex;
  std::optional<platform::room::I420Frame> picture;  // guarded by mutex; never emptied once set
};

struct StoredSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const StoredSize&, const StoredSize&) = default;
};

// The size an even-sided w x h picture is stored at: scaled by min(1280 / w, 720 / h, 1),
// truncated, rounded down to even, at least 2 a side.
[[nodiscard]] StoredSize stored_size(std::uint32_t width, std::uint32_t height);

// The capturer callback's state: where pictures go, the flag a permanent error sets, and the
// pick's reply, answered with true by the first stored picture.
struct FrameCallbackState {
  std::shared_ptr<LatestFrame> frame;
  std::shared_ptr<std::atomic<bool>> ended;
  std::mutex reply_mutex;
  std::optional<StartReplySender> reply;  // guarded by reply_mutex
};

// One capture result: a permanent error sets `ended` (a temporary one is ignored); a picture at
// least 2 x 2 is converted, its odd last column and row left out, scaled down to stored_size and
// stored. A frame whose buffer is shorter than its size says is dropped.
void store_captured_frame(FrameCallbackState& state, const platform::screen::CaptureResult& result);

// The conversion alone: BGRx (libyuv's ARGB) to I420 at stored_size. None for a frame under 2 x 2
// or with a buffer too short for its rows.
[[nodiscard]] std::optional<platform::room::I420Frame> convert_frame(
    const platform::screen::FrameView& frame);

// A copy of the stored picture, if any.
[[nodiscard]] std::optional<platform::room::I420Frame> copy_latest(LatestFrame& frame);

}  // namespace morvo::screen_capture

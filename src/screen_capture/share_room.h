#pragma once
// Publishing a capture session into a room of its own, and the preview of its newest picture.
//
// screen_capture_publish joins the room the token names on a connection of its own (not the
// voice call's), publishes one video track "screen" (H.264 preferred; the engine falls back to
// VP8 when it or the room cannot use H.264), starts the frame pump that feeds the newest picture
// into the track about 30 times a second, and a watcher that ends the session when the room
// drops on its own (sending the pick's "ended" event). The state lock is held across the connect
// and the publish.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "async/task.h"
#include "platform/room/room.h"
#include "screen_capture/capture_session.h"

namespace morvo::screen_capture {

inline constexpr std::string_view kNothingPicked = "nothing was picked";
inline constexpr std::string_view kShareStopped = "the share was stopped";
inline constexpr std::string_view kNoPictureYet = "no picture yet";
inline constexpr std::string_view kScreenTrackName = "screen";
inline constexpr double kScreenMaxFramerate = 30.0;

// The publish options of the "screen" track for a bit rate cap of `kbps`.
[[nodiscard]] platform::room::TrackPublishOptions screen_publish_options(std::uint32_t kbps);

// Null on success, else the error text shown to the user.
async::Task<std::optional<std::string>> publish_share(ScreenCaptureState& state, std::string url,
                                                      std::string token, std::uint32_t kbps);

// The newest picture as a PNG data URL at most 320 pixels wide; none without a session or picture.
async::Task<std::optional<std::string>> preview_share(ScreenCaptureState& state);

// The conversion behind the preview (blocking; holds the frame's mutex while it works).
[[nodiscard]] std::optional<std::string> render_preview(LatestFrame& frame);

// A frame timestamp: whole microseconds since `start`, at least 1 (0 would read as "no time").
[[nodiscard]] std::int64_t frame_timestamp_us(CaptureClock::TimePoint start,
                                              CaptureClock::TimePoint now);

}  // namespace morvo::screen_capture

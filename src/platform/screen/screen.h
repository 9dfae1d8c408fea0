#pragma once

// The machine's screens and windows as picture sources: listing them, taking one picture of a
// window, and capturing a chosen source picture after picture. The real backend (linux/) sits on
// libwebrtc's desktop capturer over X11; the fake (fake/) is scripted by tests.
//
// Threading contract
// - A ScreenPlatform may be used from several threads at once; it does its own locking.
// - A Capturer belongs to one thread at a time: the thread that calls capture_frame() also
//   receives the callback, during that call. Destroying a Capturer ends its callbacks: none runs
//   after the destructor returns.
// - Failures never end the process: a window that vanishes between listing and grabbing, or
//   during a capture, only gives no picture (or a permanent capture error).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace morvo::platform::screen {

enum class SourceKind { Screen, Window };

// One screen or window as the capturer lists it. For a window the id is the window's handle.
struct SourceEntry {
  std::uint64_t id = 0;
  std::string title;  // UTF-8; may be empty
};

// A captured picture, valid only during the callback that receives it: 4 bytes per pixel in the
// order blue, green, red, unused; row y starts at y * stride; data holds stride * height bytes.
struct FrameView {
  std::span<const std::uint8_t> data;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
};

// Temporary: try again later. Permanent: this source will give no more pictures.
enum class CaptureError { Temporary, Permanent };

using CaptureResult = std::variant<FrameView, CaptureError>;
using CaptureCallback = std::function<void(const CaptureResult&)>;

// A capturer of one kind of source: lists the sources, then captures the selected one.
class Capturer {
 public:
  virtual ~Capturer() = default;

  // The sources of this capturer's kind in the system's order; empty when it cannot list them.
  [[nodiscard]] virtual std::vector<SourceEntry> sources() = 0;

  // Chooses the source that capture_frame() captures. False when it is not (or no longer) there.
  [[nodiscard]] virtual bool select(std::uint64_t id) = 0;

  // Installs the callback that receives every later capture result. Call once, before the first
  // capture_frame().
  virtual void start(CaptureCallback callback) = 0;

  // Captures one picture of the selected source and hands the result to the callback.
  virtual void capture_frame() = 0;
};

// A picture owned by the caller, in the FrameView's pixel order.
struct Bitmap {
  std::vector<std::uint8_t> pixels;  // stride * height bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t stride = 0;
};

// The largest window picture taken for a thumbnail: no side above kMaxThumbnailSide pixels and
// no buffer above kMaxThumbnailBytes. A larger (or absurd) size gives no thumbnail.
inline constexpr std::uint32_t kMaxThumbnailSide = 16384;
inline constexpr std::uint64_t kMaxThumbnailBytes = std::uint64_t{256} << 20;

// width * 4 * height when both sides are positive and within the caps above; none otherwise
// (including an overflow of the product).
[[nodiscard]] std::optional<std::size_t> thumbnail_buffer_size(std::int64_t width,
                                                               std::int64_t height);

class ScreenPlatform {
 public:
  virtual ~ScreenPlatform() = default;

  // A capturer of screens or windows, or null when this machine offers none of that kind.
  // A screen capturer draws the mouse cursor into its pictures; a window capturer does not.
  // A window capturer leaves this process's own windows out of its list.
  [[nodiscard]] virtual std::unique_ptr<Capturer> create_capturer(SourceKind kind) = 0;

  // One picture of the window `id` with its full content, or none when it is minimised or
  // unmapped, has an empty or oversized area (thumbnail_buffer_size), or cannot be read.
  [[nodiscard]] virtual std::optional<Bitmap> window_picture(std::uint64_t id) = 0;
};

// The machine's screens and windows (X11 through libwebrtc's desktop capturer). Defined by the
// backend library the program links.
[[nodiscard]] std::unique_ptr<ScreenPlatform> create_screen_platform();

}  // namespace morvo::platform::screen

#pragma once

// A scriptable ScreenPlatform for tests: the sources of each kind, whether a capturer of a kind
// exists at all, what each capture request of a source gives, and window pictures. It keeps the
// real rules: select() fails for a source that is not listed now, results reach only a started
// capturer, during capture_frame(), and never after the capturer is gone.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

#include "platform/screen/screen.h"

namespace morvo::platform::screen {

// What one capture request gives: a picture, an error, or nothing at all (no callback).
using FakeCaptureResult = std::optional<std::variant<Bitmap, CaptureError>>;

// A plain picture of one colour (blue, green, red order in memory), stride width * 4 + padding.
[[nodiscard]] Bitmap solid_bitmap(std::uint32_t width, std::uint32_t height, std::uint8_t red,
                                  std::uint8_t green, std::uint8_t blue, std::uint32_t padding = 0);

class FakeScreenPlatform final : public ScreenPlatform {
 public:
  // `request` counts the capture requests of one capturer from 0.
  using FrameScript = std::function<FakeCaptureResult(std::uint64_t id, int request)>;

  void set_available(SourceKind kind, bool available);
  void set_sources(SourceKind kind, std::vector<SourceEntry> sources);
  // Every source of either kind answers through this script (default: nothing).
  void set_frames(FrameScript script);
  void set_window_picture(std::uint64_t id, std::optional<Bitmap> picture);

  // Capturers now alive, and all capture requests so far.
  [[nodiscard]] int live_capturers() const { return live_->load(); }
  [[nodiscard]] int capture_requests() const { return requests_->load(); }

  std::unique_ptr<Capturer> create_capturer(SourceKind kind) override;
  std::optional<Bitmap> window_picture(std::uint64_t id) override;

  // For the fake capturer.
  [[nodiscard]] std::vector<SourceEntry> sources_of(SourceKind kind) const;
  [[nodiscard]] FakeCaptureResult frame_for(std::uint64_t id, int request) const;

 private:
  mutable std::mutex mutex_;
  std::map<SourceKind, bool> available_{{SourceKind::Screen, true}, {SourceKind::Window, true}};
  std::map<SourceKind, std::vector<SourceEntry>> sources_;
  FrameScript frames_;
  std::map<std::uint64_t, std::optional<Bitmap>> window_pictures_;
  std::shared_ptr<std::atomic<int>> live_ = std::make_shared<std::atomic<int>>(0);
  std::shared_ptr<std::atomic<int>> requests_ = std::make_shared<std::atomic<int>>(0);
};

}  // namespace morvo::platform::screen

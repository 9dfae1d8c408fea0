/*
 * Plays back scripted sources, frames and window pictures in place of a real screen. The platform
 * keeps the scripted state behind one mutex, and a capturer reads it afresh on each call, so a
 * change made by a test reaches capturers that already exist. A frame arrives only after both
 * select() and start(), synchronously inside capture_frame().
 */
#include "platform/screen/fake/fake_screen.h"

#include <algorithm>

namespace morvo::platform::screen {

Bitmap solid_bitmap(std::uint32_t width, std::uint32_t height, std::uint8_t red, std::uint8_t green,
                    std::uint8_t blue, std::uint32_t padding) {
  Bitmap bitmap;
  bitmap.width = width;
  bitmap.height = height;
  // With width 3 and padding 8 the stride is 20, so two rows take 40 bytes; the padding bytes stay
  // 0.
  bitmap.stride = width * 4 + padding;
  bitmap.pixels.assign(std::size_t{bitmap.stride} * height, 0);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = bitmap.pixels.data() + std::size_t{y} * bitmap.stride + std::size_t{x} * 4;
      p[0] = blue;
      p[1] = green;
      p[2] = red;
      p[3] = 255;
    }
  }
  return bitmap;
}

namespace {

class FakeCapturer final : public Capturer {
 public:
  // The counters are shared, so the destructor can still count down after the platform is gone;
  // every other use of platform_ needs the platform alive.
  FakeCapturer(const FakeScreenPlatform& platform, SourceKind kind,
               std::shared_ptr<std::atomic<int>> live, std::shared_ptr<std::atomic<int>> requests)
      : platform_(platform), kind_(kind), live_(std::move(live)), requests_(std::move(requests)) {
    live_->fetch_add(1);
  }
  ~FakeCapturer() override { live_->fetch_sub(1); }

  std::vector<SourceEntry> sources() override { return platform_.sources_of(kind_); }

  bool select(std::uint64_t id) override {
    const auto list = platform_.sources_of(kind_);
    // A refused id leaves the earlier selection in place.
    if (std::none_of(list.begin(), list.end(), [id](const SourceEntry& e) { return e.id == id; }))
      return false;
    selected_ = id;
    return true;
  }

  void start(CaptureCallback callback) override { callback_ = std::move(callback); }

  void capture_frame() override {
    // Counted before the check below: a request made too early shows in capture_requests() but
    // does not advance request_.
    requests_->fetch_add(1);
    if (!callback_ || !selected_) return;
    // The number advances even when the script gives nothing, and a new select() does not reset
    // it.
    const auto result = platform_.frame_for(*selected_, request_++);
    if (!result) return;
    if (const auto* bitmap = std::get_if<Bitmap>(&*result)) {
      callback_(FrameView{bitmap->pixels, bitmap->width, bitmap->height, bitmap->stride});
    } else {
      callback_(std::get<CaptureError>(*result));
    }
  }

 private:
  const FakeScreenPlatform& platform_;
  const SourceKind kind_;
  std::shared_ptr<std::atomic<int>> live_;
  std::shared_ptr<std::atomic<int>> requests_;
  std::optional<std::uint64_t> selected_;
  CaptureCallback callback_;
  int request_ = 0;
};

}  // namespace

void FakeScreenPlatform::set_available(SourceKind kind, bool available) {
  std::lock_guard lock(mutex_);
  available_[kind] = available;
}

void FakeScreenPlatform::set_sources(SourceKind kind, std::vector<SourceEntry> sources) {
  std::lock_guard lock(mutex_);
  sources_[kind] = std::move(sources);
}

void FakeScreenPlatform::set_frames(FrameScript script) {
  std::lock_guard lock(mutex_);
  frames_ = std::move(script);
}

void FakeScreenPlatform::set_window_picture(std::uint64_t id, std::optional<Bitmap> picture) {
  std::lock_guard lock(mutex_);
  window_pictures_[id] = std::move(picture);
}

std::unique_ptr<Capturer> FakeScreenPlatform::create_capturer(SourceKind kind) {
  {
    std::lock_guard lock(mutex_);
    // Checked only at creation; capturers made earlier keep working when the kind is turned off.
    if (!available_[kind]) return nullptr;
  }
  return std::make_unique<FakeCapturer>(*this, kind, live_, requests_);
}

std::optional<Bitmap> FakeScreenPlatform::window_picture(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  const auto it = window_pictures_.find(id);
  // An unknown id and one set to nullopt look the same to the caller.
  if (it == window_pictures_.end()) return std::nullopt;
  return it->second;
}

std::vector<SourceEntry> FakeScreenPlatform::sources_of(SourceKind kind) const {
  std::lock_guard lock(mutex_);
  const auto it = sources_.find(kind);
  return it == sources_.end() ? std::vector<SourceEntry>{} : it->second;
}

FakeCaptureResult FakeScreenPlatform::frame_for(std::uint64_t id, int request) const {
  // The script is copied under the lock but runs outside it, so it may call back into this
  // platform, even set_frames(), without deadlock. An unset script gives no result, where calling
  // it would throw.
  FrameScript script;
  {
    std::lock_guard lock(mutex_);
    script = frames_;
  }
  return script ? script(id, request) : FakeCaptureResult{};
}

}  // namespace morvo::platform::screen

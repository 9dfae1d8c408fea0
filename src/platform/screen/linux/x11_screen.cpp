// libwebrtc was built with its debug checks compiled in: its headers must see DCHECK_ALWAYS_ON
// in a release build, or class layouts differ and the heap is corrupted. Included first.
#if defined(NDEBUG) && !defined(DCHECK_ALWAYS_ON)
#define DCHECK_ALWAYS_ON
#endif
#include <modules/desktop_capture/desktop_and_cursor_composer.h>
#include <modules/desktop_capture/desktop_capture_options.h>
#include <modules/desktop_capture/desktop_capturer.h>
#include <modules/desktop_capture/desktop_frame.h>
#include <rtc_base/logging.h>

#include "platform/screen/linux/x11_screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace morvo::platform::screen::linux_x11 {

namespace {

std::atomic<unsigned long> g_absorbed_errors{0};

// A protocol error (a window gone between two requests, mostly) is the caller's failed status,
// never the end of the process. The first few are written out for diagnosis.
int absorb_x_error(Display* display, XErrorEvent* event) {
  const unsigned long n = g_absorbed_errors.fetch_add(1) + 1;
  if (n <= 3) {
    char text[128] = {};
    XGetErrorText(display, event->error_code, text, sizeof text);
    std::fprintf(stderr, "screen capture: X error ignored: %s (request %d)\n", text,
                 event->request_code);
  }
  return 0;
}

// Our own connection, for window properties. Xlib connections are not shared between threads
// here: every use holds mutex_.
class XConnection {
 public:
  XConnection() : display_(XOpenDisplay(nullptr)) {
    if (display_ != nullptr) {
      net_wm_pid_ = XInternAtom(display_, "_NET_WM_PID", False);
      net_wm_name_ = XInternAtom(display_, "_NET_WM_NAME", False);
      utf8_string_ = XInternAtom(display_, "UTF8_STRING", False);
      client_list_stacking_ = XInternAtom(display_, "_NET_CLIENT_LIST_STACKING", False);
      window_type_ = XInternAtom(display_, "_NET_WM_WINDOW_TYPE", False);
      window_type_normal_ = XInternAtom(display_, "_NET_WM_WINDOW_TYPE_NORMAL", False);
    }
  }
  ~XConnection() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  XConnection(const XConnection&) = delete;
  XConnection& operator=(const XConnection&) = delete;

  [[nodiscard]] bool open() const { return display_ != nullptr; }

  // The process that owns the window, as its toolkit announced it; none when it did not.
  std::optional<long> owner_pid(::Window window) {
    if (display_ == nullptr) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto value = property(window, net_wm_pid_, XA_CARDINAL, 32);
    if (!value || value->size() < sizeof(long)) return std::nullopt;
    long pid = 0;
    std::memcpy(&pid, value->data(), sizeof pid);
    return pid;
  }

  // The window manager's UTF-8 title, or none when the window has none.
  std::optional<std::string> utf8_title(::Window window) {
    if (display_ == nullptr) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto value = property(window, net_wm_name_, utf8_string_, 8);
    if (!value) return std::nullopt;
    return std::string(value->begin(), value->end());
  }

  // The windows the window manager manages, top-most first; none when it publishes no list.
  // One request, where walking the window tree costs a few round trips per window there.
  std::optional<std::vector<::Window>> managed_windows_top_first() {
    if (display_ == nullptr) return std::nullopt;
    std::lock_guard lock(mutex_);
    auto value = property(DefaultRootWindow(display_), client_list_stacking_, XA_WINDOW, 32);
    if (!value) return std::nullopt;
    std::vector<::Window> windows(value->size() / sizeof(long));
    for (std::size_t i = 0; i < windows.size(); ++i) {
      long id = 0;
      std::memcpy(&id, value->data() + i * sizeof(long), sizeof id);
      windows[windows.size() - 1 - i] = static_cast<::Window>(id);  // the list is bottom first
    }
    return windows;
  }

  // Part of the desktop rather than an application (a panel, a dock, the desktop itself): a
  // window type other than normal, or without a type the class names such toolkits use.
  bool is_desktop_element(::Window window) {
    if (display_ == nullptr) return false;
    std::lock_guard lock(mutex_);
    if (auto types = property(window, window_type_, XA_ATOM, 32); types && !types->empty()) {
      for (std::size_t i = 0; i + sizeof(long) <= types->size(); i += sizeof(long)) {
        long type = 0;
        std::memcpy(&type, types->data() + i, sizeof type);
        if (static_cast<Atom>(type) == window_type_normal_) return false;
      }
      return true;
    }
    XClassHint hint{};
    if (XGetClassHint(display_, window, &hint) == 0) return false;
    const bool desktop =
        hint.res_name != nullptr && (std::strcmp(hint.res_name, "gnome-panel") == 0 ||
                                     std::strcmp(hint.res_name, "desktop_window") == 0);
    if (hint.res_name != nullptr) XFree(hint.res_name);
    if (hint.res_class != nullptr) XFree(hint.res_class);
    return desktop;
  }

  // The window's plain title (WM_NAME), for windows without a UTF-8 one.
  std::optional<std::string> plain_title(::Window window) {
    if (display_ == nullptr) return std::nullopt;
    std::lock_guard lock(mutex_);
    XTextProperty text{};
    if (XGetWMName(display_, window, &text) == 0 || text.value == nullptr) return std::nullopt;
    char** list = nullptr;
    int count = 0;
    std::optional<std::string> title;
    if (Xutf8TextPropertyToTextList(display_, &text, &list, &count) >= Success && count > 0 &&
        list != nullptr && list[0] != nullptr) {
      title = list[0];
    }
    if (list != nullptr) XFreeStringList(list);
    XFree(text.value);
    return title;
  }

  // The window's size when it is shown (mapped and viewable); none otherwise or when gone.
  std::optional<std::pair<int, int>> viewable_size(::Window window) {
    if (display_ == nullptr) return std::nullopt;
    std::lock_guard lock(mutex_);
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
    if (attributes.map_state != IsViewable) return std::nullopt;
    return std::pair{attributes.width, attributes.height};
  }

 private:
  // The raw bytes of a property of the wanted type and format (32-bit items come as longs).
  std::optional<std::vector<unsigned char>> property(::Window window, Atom name, Atom type,
                                                     int format) {
    Atom actual_type = 0;
    int actual_format = 0;
    unsigned long items = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(display_, window, name, 0, 4096, False, type,
                                          &actual_type, &actual_format, &items, &after, &data);
    std::optional<std::vector<unsigned char>> result;
    if (status == Success && data != nullptr && actual_type == type && actual_format == format) {
      const std::size_t item_size =
          format == 32 ? sizeof(long) : static_cast<std::size_t>(format / 8);
      result.emplace(data, data + items * item_size);
    }
    if (data != nullptr) XFree(data);
    return result;
  }

  std::mutex mutex_;
  Display* const display_;
  Atom net_wm_pid_ = 0;
  Atom net_wm_name_ = 0;
  Atom utf8_string_ = 0;
  Atom client_list_stacking_ = 0;
  Atom window_type_ = 0;
  Atom window_type_normal_ = 0;
};

class X11Capturer final : public Capturer, private webrtc::DesktopCapturer::Callback {
 public:
  X11Capturer(std::unique_ptr<webrtc::DesktopCapturer> capturer, SourceKind kind,
              std::shared_ptr<XConnection> x)
      : capturer_(std::move(capturer)), kind_(kind), x_(std::move(x)) {}

  std::vector<SourceEntry> sources() override {
    if (kind_ == SourceKind::Window) {
      if (auto managed = x_->managed_windows_top_first()) return window_entries(*managed);
    }
    webrtc::DesktopCapturer::SourceList list;
    if (!capturer_->GetSourceList(&list)) return {};
    std::vector<SourceEntry> entries;
    entries.reserve(list.size());
    const long own_pid = static_cast<long>(::getpid());
    for (const auto& source : list) {
      const auto id = static_cast<std::uint64_t>(source.id);
      if (kind_ == SourceKind::Window) {
        // This process's own windows (the main and the mini window) are never offered.
        if (x_->owner_pid(static_cast<::Window>(id)) == own_pid) continue;
        entries.push_back({id, x_->utf8_title(static_cast<::Window>(id)).value_or(source.title)});
      } else {
        entries.push_back({id, source.title});
      }
    }
    return entries;
  }

  bool select(std::uint64_t id) override {
    return capturer_->SelectSource(static_cast<webrtc::DesktopCapturer::SourceId>(id));
  }

  void start(CaptureCallback callback) override {
    callback_ = std::move(callback);
    capturer_->Start(this);
  }

  void capture_frame() override { capturer_->CaptureFrame(); }

 private:
  // Application windows of other processes with a title, in the given order.
  std::vector<SourceEntry> window_entries(const std::vector<::Window>& windows) {
    std::vector<SourceEntry> entries;
    const long own_pid = static_cast<long>(::getpid());
    for (const ::Window window : windows) {
      if (x_->owner_pid(window) == own_pid || x_->is_desktop_element(window)) continue;
      auto title = x_->utf8_title(window);
      if (!title) title = x_->plain_title(window);
      if (title) entries.push_back({static_cast<std::uint64_t>(window), std::move(*title)});
    }
    return entries;
  }

  void OnCaptureResult(webrtc::DesktopCapturer::Result result,
                       std::unique_ptr<webrtc::DesktopFrame> frame) override {
    if (!callback_) return;
    if (result == webrtc::DesktopCapturer::Result::ERROR_PERMANENT) {
      callback_(CaptureError::Permanent);
      return;
    }
    if (result != webrtc::DesktopCapturer::Result::SUCCESS || frame == nullptr ||
        frame->data() == nullptr || frame->size().width() <= 0 || frame->size().height() <= 0 ||
        frame->stride() <= 0) {
      callback_(CaptureError::Temporary);
      return;
    }
    const auto width = static_cast<std::uint32_t>(frame->size().width());
    const auto height = static_cast<std::uint32_t>(frame->size().height());
    const auto stride = static_cast<std::uint32_t>(frame->stride());
    callback_(FrameView{{frame->data(), std::size_t{stride} * height}, width, height, stride});
  }

  std::unique_ptr<webrtc::DesktopCapturer> capturer_;
  const SourceKind kind_;
  std::shared_ptr<XConnection> x_;
  CaptureCallback callback_;
};

class X11ScreenPlatform final : public ScreenPlatform {
 public:
  explicit X11ScreenPlatform(std::shared_ptr<XConnection> x) : x_(std::move(x)) {}

  std::unique_ptr<Capturer> create_capturer(SourceKind kind) override {
    if (!x_->open()) return nullptr;  // no X display: no sources of any kind
    const auto options = capture_options();
    if (!options) return nullptr;
    std::unique_ptr<webrtc::DesktopCapturer> capturer;
    if (kind == SourceKind::Screen) {
      capturer = webrtc::DesktopCapturer::CreateScreenCapturer(*options);
      if (capturer) {
        capturer =
            std::make_unique<webrtc::DesktopAndCursorComposer>(std::move(capturer), *options);
      }
    } else {
      capturer = webrtc::DesktopCapturer::CreateWindowCapturer(*options);
    }
    if (!capturer) return nullptr;
    return std::make_unique<X11Capturer>(std::move(capturer), kind, x_);
  }

  std::optional<Bitmap> window_picture(std::uint64_t id) override {
    const auto size = x_->viewable_size(static_cast<::Window>(id));
    if (!size || !thumbnail_buffer_size(size->first, size->second)) return std::nullopt;
    // A connection of its own, closed with the capturer: closing it also ends the compositing
    // redirect and the event selection that taking the picture leaves on the window.
    auto capturer = create_capturer(SourceKind::Window);
    if (!capturer || !capturer->select(id)) return std::nullopt;
    std::optional<Bitmap> picture;
    capturer->start([&picture](const CaptureResult& result) {
      const auto* frame = std::get_if<FrameView>(&result);
      if (frame == nullptr || picture) return;
      // The capture may differ from the size asked before it: check the caps again.
      const auto bytes = thumbnail_buffer_size(frame->width, frame->height);
      if (!bytes) return;
      Bitmap bitmap;
      bitmap.width = frame->width;
      bitmap.height = frame->height;
      bitmap.stride = frame->width * 4;
      bitmap.pixels.resize(*bytes);
      for (std::uint32_t y = 0; y < frame->height; ++y) {
        std::memcpy(bitmap.pixels.data() + std::size_t{y} * bitmap.stride,
                    frame->data.data() + std::size_t{y} * frame->stride, bitmap.stride);
      }
      picture = std::move(bitmap);
    });
    capturer->capture_frame();
    return picture;
  }

 private:
  // Options on a connection of their own; none without an X display.
  static std::optional<webrtc::DesktopCaptureOptions> capture_options() {
    auto options = webrtc::DesktopCaptureOptions::CreateDefault();
    if (!options.x_display()) return std::nullopt;
    // Portals would ask the user with their own dialog; this program has its own picker.
    options.set_allow_pipewire(false);
    return options;
  }

  std::shared_ptr<XConnection> x_;
};

}  // namespace

void install_x_error_handler() {
  static std::once_flag once;
  std::call_once(once, [] { XSetErrorHandler(&absorb_x_error); });
}

unsigned long absorbed_x_errors() { return g_absorbed_errors.load(); }

std::unique_ptr<ScreenPlatform> create_x11_screen_platform() {
  install_x_error_handler();
  // The capturer logs every start at INFO; errors only, as the room client sets it too.
  rtc::LogMessage::LogToDebug(rtc::LS_ERROR);
  return std::make_unique<X11ScreenPlatform>(std::make_shared<XConnection>());
}

}  // namespace morvo::platform::screen::linux_x11

namespace morvo::platform::screen {

std::unique_ptr<ScreenPlatform> create_screen_platform() {
  return linux_x11::create_x11_screen_platform();
}

}  // namespace morvo::platform::screen

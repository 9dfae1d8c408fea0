// The X11 backend on the rig's Xvfb with a window manager: windows of a helper process are
// listed with their UTF-8 titles and pictured in their colours, this process's own windows are
// not listed, and windows that vanish before a picture or during a capture never end the process.

#include "platform/screen/linux/x11_screen.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <thread>

#include "platform/screen/coloured_windows.h"
#include "rig/rig_env.h"

// Last: Xlib's macros (None, Bool, Status) clash with names in the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace morvo::platform::screen {
namespace {

// A window of this process, announced with our pid as toolkits do.
class OwnWindow {
 public:
  explicit OwnWindow(const char* title) : display_(XOpenDisplay(nullptr)) {
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 150, 0, 0,
                                  0x808080);
    const long pid = ::getpid();
    XChangeProperty(display_, window_, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&pid), 1);
    XStoreName(display_, window_, title);
    XSelectInput(display_, window_, ExposureMask);
    XMapWindow(display_, window_);
    XEvent event;
    do XNextEvent(display_, &event);
    while (event.type != Expose);
  }
  ~OwnWindow() {
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  [[nodiscard]] std::uint64_t id() const { return window_; }

 private:
  Display* display_;
  Window window_ = 0;
};

const SourceEntry* find(const std::vector<SourceEntry>& list, std::uint64_t id) {
  const auto it =
      std::find_if(list.begin(), list.end(), [id](const SourceEntry& e) { return e.id == id; });
  return it == list.end() ? nullptr : &*it;
}

// The colour (r, g, b) at the picture's centre.
std::array<int, 3> centre(const Bitmap& b) {
  const std::uint8_t* p =
      b.pixels.data() + std::size_t{b.height / 2} * b.stride + std::size_t{b.width / 2} * 4;
  return {p[2], p[1], p[0]};
}

TEST(X11ScreenRig, ListsOtherProcessesWindowsWithTitlesAndColoursButNotOurOwn) {
  MORVO_RIG_OR_SKIP();
  test::ColouredWindows helper(
      {"300x200+100+100:d02020:Kırmızı pencere ✓", "240x160+500+300:2040e0:Blue"});
  ASSERT_EQ(helper.ids().size(), 2u);
  OwnWindow own("Own test window");
  auto platform = create_screen_platform();
  auto windows = platform->create_capturer(SourceKind::Window);
  ASSERT_TRUE(windows);
  const auto list = windows->sources();
  const auto* red = find(list, helper.ids()[0]);
  const auto* blue = find(list, helper.ids()[1]);
  std::string listed;
  for (const auto& e : list) listed += std::to_string(e.id) + " \"" + e.title + "\"; ";
  ASSERT_TRUE(red && blue) << "helper " << helper.ids()[0] << ", " << helper.ids()[1]
                           << "; listed: " << listed;
  EXPECT_EQ(red->title, "Kırmızı pencere ✓");
  EXPECT_EQ(blue->title, "Blue");
  EXPECT_FALSE(find(list, own.id())) << "a window of this process is listed";

  const auto picture = platform->window_picture(helper.ids()[0]);
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->width, 300u);
  EXPECT_EQ(picture->height, 200u);
  EXPECT_EQ(centre(*picture), (std::array<int, 3>{0xd0, 0x20, 0x20}));

  auto screens = platform->create_capturer(SourceKind::Screen);
  ASSERT_TRUE(screens);
  EXPECT_FALSE(screens->sources().empty());
}

TEST(X11ScreenRig, WindowsThatVanishGiveNoPictureAndAPermanentErrorNeverAnExit) {
  MORVO_RIG_OR_SKIP();
  auto platform = create_screen_platform();
  std::uint64_t gone_before = 0;
  {
    test::ColouredWindows helper({"200x100+50+50:10a010:Short-lived"});
    ASSERT_EQ(helper.ids().size(), 1u);
    gone_before = helper.ids()[0];
    helper.kill();
  }
  EXPECT_FALSE(platform->window_picture(gone_before));
  auto capturer = platform->create_capturer(SourceKind::Window);
  EXPECT_FALSE(capturer->select(gone_before));

  test::ColouredWindows helper({"200x100+50+50:10a010:Captured"});
  ASSERT_EQ(helper.ids().size(), 1u);
  ASSERT_TRUE(capturer->select(helper.ids()[0]));
  int frames = 0, permanent = 0;
  capturer->start([&](const CaptureResult& result) {
    if (std::holds_alternative<FrameView>(result)) ++frames;
    if (const auto* e = std::get_if<CaptureError>(&result); e && *e == CaptureError::Permanent)
      ++permanent;
  });
  capturer->capture_frame();
  EXPECT_EQ(frames, 1);
  helper.kill();
  for (int i = 0; i < 20 && permanent == 0; ++i) {
    capturer->capture_frame();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_GE(permanent, 1) << "a vanished window ends its capture";
  EXPECT_FALSE(platform->window_picture(helper.ids()[0]));
}

}  // namespace
}  // namespace morvo::platform::screen

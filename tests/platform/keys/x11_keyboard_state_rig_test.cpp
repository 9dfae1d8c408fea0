// The X11 keyboard on an X server of its own: keys pressed with xdotool are seen, and neither an
// X protocol error nor the server going away ends the process (Xlib's default handlers would).

#include "platform/keys/linux/x11_keyboard_state.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <unistd.h>

#include "rig/rig_env.h"

// Last: Xlib's macros (None, Bool, Status) would break the test framework's headers.
#include <X11/Xlib.h>

namespace morvo::platform {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::run_command;

constexpr int kKeyV = 0x56;

class OwnXServer : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    // Xvfb takes the first display whose lock it can create and names it: a number that only
    // looked free could be taken meanwhile by another test's server (or another run's), and this
    // test would then drive, and stop, a server that is not its own.
    const std::string named =
        ::testing::TempDir() + "own-xvfb-" + std::to_string(::getpid()) + ".display";
    std::filesystem::remove(named);
    server_ = std::make_unique<ChildProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24",
                                 "-nolisten", "tcp"},
        named, std::vector<std::string>{}, "/dev/null");
    // The number is written once the server is set up: over 5 s has been seen on a loaded machine.
    for (int i = 0; i < 1200 && display_.empty(); ++i) {
      std::ifstream in(named);
      std::string line;
      if (std::getline(in, line) && !in.eof()) display_ = ":" + line;  // a whole line is written
      if (display_.empty()) std::this_thread::sleep_for(25ms);
    }
    std::filesystem::remove(named);
    ASSERT_FALSE(display_.empty()) << "Xvfb did not name its display";
    for (int i = 0; i < 1200 && !keyboard_; ++i) {
      keyboard_ = X11KeyboardState::open(display_.c_str());
      if (!keyboard_) std::this_thread::sleep_for(25ms);
    }
    ASSERT_NE(keyboard_, nullptr) << "Xvfb " << display_ << " did not start";
  }

  void xdotool(const std::string& action) {
    ASSERT_EQ(run_command("DISPLAY=" + display_ + " xdotool " + action).exit_code, 0) << action;
  }

  std::string display_;
  std::unique_ptr<ChildProcess> server_;
  std::unique_ptr<X11KeyboardState> keyboard_;
};

TEST_F(OwnXServer, SeesKeysGoDownAndUp) {
  ASSERT_TRUE(keyboard_->refresh());
  EXPECT_FALSE(keyboard_->is_down(kKeyV));
  xdotool("keydown v");
  ASSERT_TRUE(keyboard_->refresh());
  EXPECT_TRUE(keyboard_->is_down(kKeyV));
  EXPECT_FALSE(keyboard_->is_down(0x42));
  xdotool("keyup v");
  ASSERT_TRUE(keyboard_->refresh());
  EXPECT_FALSE(keyboard_->is_down(kKeyV));
}

TEST_F(OwnXServer, AProtocolErrorDoesNotEndTheProcess) {
  Display* other = XOpenDisplay(display_.c_str());
  ASSERT_NE(other, nullptr);
  XDestroyWindow(other, 0x3ffffff);  // no such window: BadWindow
  XSync(other, False);
  XCloseDisplay(other);
  EXPECT_TRUE(keyboard_->refresh());
}

TEST_F(OwnXServer, TheServerGoingAwayLeavesEveryKeyUp) {
  xdotool("keydown v");
  ASSERT_TRUE(keyboard_->refresh());
  ASSERT_TRUE(keyboard_->is_down(kKeyV));
  server_->stop(SIGTERM);
  EXPECT_FALSE(keyboard_->refresh());
  EXPECT_FALSE(keyboard_->is_down(kKeyV));
  EXPECT_FALSE(keyboard_->refresh());
  keyboard_.reset();  // closing a broken connection is safe too
}

}  // namespace
}  // namespace morvo::platform

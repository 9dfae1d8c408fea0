// The real X11 keyboard under the rig's private X server: xdotool presses keys while another X
// client holds the focus, and the push-to-talk thread reports them as "hotkey" events.

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bridge/ipc.h"
#include "ptt/ptt_thread.h"
#include "rig/rig_env.h"

namespace morvo::ptt {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;
using test::ChildProcess;
using test::CommandResult;
using test::run_command;

class WaitableEmitter final : public bridge::EventEmitter {
 public:
  void emit_all(std::string_view event, Json payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload.dump());
    changed_.notify_all();
  }
  // Waits until `count` events arrived (or 3 s passed) and takes them all.
  std::vector<std::string> take(std::size_t count) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, 3s, [&] { return events_.size() >= count; });
    return std::exchange(events_, {});
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
  return text;
}

class PttOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    MORVO_RIG_OR_SKIP();
    // Another program's window takes the keyboard focus. Its name is this process's own, so an
    // earlier case's window that is still going away cannot be found instead.
    const std::string name = "ptt-focus-holder-" + std::to_string(::getpid());
    holder_log_ = ::testing::TempDir() + name + ".log";
    focus_holder_ =
        std::make_unique<ChildProcess>(std::vector<std::string>{"xev", "-name", name}, holder_log_);
    window_ = find_window_named(name);
    ASSERT_FALSE(window_.empty()) << "no window named " << name;
    ASSERT_TRUE(take_focus(window_)) << "the focus is on " << focused_window();
    thread_ = std::make_unique<PttThread>(emitter_, watched_);
    ASSERT_TRUE(thread_->keys_readable());
  }

  void TearDown() override {
    thread_.reset();
    run_command("setxkbmap us");
    if (!holder_log_.empty()) std::remove(holder_log_.c_str());
  }

  // Looks the window up until it appears (at most 20 s). xdotool walks every window of the display,
  // and a search that meets a window of another client going away ends with an X error and
  // finds nothing: such a search is simply repeated.
  static std::string find_window_named(const std::string& name) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      const CommandResult found =
          run_command("xdotool search --name '^" + name + "$' 2>/dev/null | head -n 1");
      std::string window = trimmed(found.output);
      if (!window.empty() || std::chrono::steady_clock::now() > deadline) return window;
      std::this_thread::sleep_for(50ms);
    }
  }

  // Activates the window until it holds the focus (at most 20 s). Other rig cases map and destroy
  // windows on the same display: the window manager may hand a new one the focus, and when a
  // focused window goes away the focus falls to the root, so one activation may not last.
  static bool take_focus(const std::string& window) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    for (;;) {
      if (run_command("xdotool windowactivate --sync " + window + " 2>/dev/null").exit_code == 0 &&
          focused_window() == window)
        return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(100ms);
    }
  }

  // Whether a press of V reaches the focus holder. Another case's window may hold the focus at the
  // moment of a press, so the press is repeated (at most 20 s) until one arrives.
  bool holder_receives_v() const {
    const std::size_t before = holder_v_lines();
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      take_focus(window_);
      run_command("xdotool key v");
      for (int i = 0; i < 10; ++i) {
        if (holder_v_lines() > before) return true;
        std::this_thread::sleep_for(100ms);
      }
    }
    return false;
  }

  // xev prints a line naming the key for each press and release it receives.
  std::size_t holder_v_lines() const {
    std::ifstream log(holder_log_);
    std::size_t count = 0;
    for (std::string line; std::getline(log, line);)
      count += line.find("(keysym 0x76, v)") != std::string::npos;
    return count;
  }

  static std::string focused_window() {
    return trimmed(run_command("xdotool getwindowfocus").output);
  }
  static void xdotool(const std::string& action, const std::string& keysym) {
    ASSERT_EQ(run_command("xdotool " + action + " " + keysym).exit_code, 0)
        << action << " " << keysym;
  }

  WaitableEmitter emitter_;
  std::shared_ptr<WatchList> watched_ = std::make_shared<WatchList>();
  std::unique_ptr<ChildProcess> focus_holder_;
  std::string holder_log_;
  std::string window_;
  std::unique_ptr<PttThread> thread_;
};

struct PressCase {
  const char* keysym;  // what xdotool presses
  std::vector<std::string> down;
  std::vector<std::string> up;
};

TEST_F(PttOnX11, ReportsWatchedKeysPressedWhileAnotherProgramHasTheFocus) {
  EXPECT_EQ(Json(hotkeys_watch(*watched_, {{"ptt", "KeyV"},
                                           {"deafen", "NumpadEnter"},
                                           {"enter", "Enter"},
                                           {"mute", "ShiftRight"},
                                           {"fn", "F5"},
                                           {"esc", "Escape"}})),
            Json::parse(R"([["ptt","ok"],["deafen","ok"],["enter","ok"],["mute","ok"],["fn","ok"],
                            ["esc","unsupported"]])"));

  const std::vector<PressCase> cases{
      {"v", {R"(hotkey ["ptt",true])"}, {R"(hotkey ["ptt",false])"}},
      {"KP_Enter",
       {R"(hotkey ["deafen",true])", R"(hotkey ["enter",true])"},
       {R"(hotkey ["deafen",false])", R"(hotkey ["enter",false])"}},
      {"Return",
       {R"(hotkey ["deafen",true])", R"(hotkey ["enter",true])"},
       {R"(hotkey ["deafen",false])", R"(hotkey ["enter",false])"}},
      {"Shift_R", {R"(hotkey ["mute",true])"}, {R"(hotkey ["mute",false])"}},
      {"F5", {R"(hotkey ["fn",true])"}, {R"(hotkey ["fn",false])"}},
  };
  for (const PressCase& c : cases) {
    xdotool("keydown", c.keysym);
    EXPECT_EQ(emitter_.take(c.down.size()), c.down) << c.keysym;
    xdotool("keyup", c.keysym);
    EXPECT_EQ(emitter_.take(c.up.size()), c.up) << c.keysym;
  }

  // Unwatched keys (Escape was unsupported, Shift_L is not bound) send nothing: the next events
  // are those of V.
  xdotool("key", "Escape");
  xdotool("key", "Shift_L");
  xdotool("keydown", "v");
  EXPECT_EQ(emitter_.take(1), std::vector<std::string>{R"(hotkey ["ptt",true])"});
  xdotool("keyup", "v");
  EXPECT_EQ(emitter_.take(1), std::vector<std::string>{R"(hotkey ["ptt",false])"});

  // Listening takes no key away from the program that has the focus.
  EXPECT_TRUE(holder_receives_v());
}

// Bindings name physical keys: on a French (AZERTY) layout the key that types "a" is the one in
// the place of the US "Q", and it is reported for KeyQ.
TEST_F(PttOnX11, FollowsThePhysicalKeyNotTheLayout) {
  ASSERT_EQ(run_command("setxkbmap fr").exit_code, 0);
  (void)hotkeys_watch(*watched_, {{"q-place", "KeyQ"}, {"a-place", "KeyA"}});
  xdotool("keydown", "a");
  EXPECT_EQ(emitter_.take(1), std::vector<std::string>{R"(hotkey ["q-place",true])"});
  xdotool("keyup", "a");
  EXPECT_EQ(emitter_.take(1), std::vector<std::string>{R"(hotkey ["q-place",false])"});
}

}  // namespace
}  // namespace morvo::ptt

/*
 * Runs the push-to-talk thread against a missing keyboard and against a fake one, with no display
 * needed. A binding made through the shared watch list is picked up by the polling thread, which
 * sends key changes to the emitter, where the test waits for them. The emitter and the list are
 * created before the thread and so outlive it.
 */
#include "ptt/ptt_thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>

#include "bridge/ipc.h"
#include "platform/keys/fake/fake_keyboard_state.h"

namespace morvo::ptt {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

class WaitableEmitter final : public bridge::EventEmitter {
 public:
  void emit_all(std::string_view event, Json payload) override {
    std::lock_guard lock(mutex_);
    events_.push_back(std::string(event) + " " + payload.dump());
    changed_.notify_all();
  }
  // Events stay stored, so `count` is the total since the start of the test: waiting for 2 after
  // waiting for 1 needs just one more.
  bool wait_for_count(std::size_t count, std::chrono::milliseconds timeout = 5s) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

TEST(PttThread, WithoutAKeyboardEveryBindingIsUnsupported) {
  WaitableEmitter emitter;
  auto watched = std::make_shared<WatchList>();
  PttThread thread(emitter, watched, [] { return nullptr; });
  EXPECT_FALSE(thread.keys_readable());
  EXPECT_EQ(Json(hotkeys_watch(*watched, {{"ptt", "KeyV"}})),
            Json::parse(R"([["ptt","unsupported"]])"));
}

// A fake keyboard stands in for the X display; the page rebinds from this thread while the
// polling thread runs (TSan checks the sharing).
TEST(PttThread, ReportsKeysWhileThePageRebinds) {
  WaitableEmitter emitter;
  auto watched = std::make_shared<WatchList>();
  auto keyboard_owned = std::make_unique<platform::FakeKeyboardState>();
  // Taken before the factory moves the owner away; the test presses keys through it while the
  // thread runs.
  platform::FakeKeyboardState* keyboard = keyboard_owned.get();
  auto thread =
      std::make_unique<PttThread>(emitter, watched, [&] { return std::move(keyboard_owned); });
  ASSERT_TRUE(thread->keys_readable());

  EXPECT_EQ(Json(hotkeys_watch(*watched, {{"ptt", "KeyV"}})), Json::parse(R"([["ptt","ok"]])"));
  keyboard->press(0x56);
  ASSERT_TRUE(emitter.wait_for_count(1));
  for (int i = 0; i < 200; ++i) (void)hotkeys_watch(*watched, {{"ptt", "KeyV"}, {"mute", "KeyM"}});
  keyboard->release(0x56);
  (void)hotkeys_watch(*watched, {{"ptt", "KeyV"}});
  keyboard->press(0x56);
  // The second event may be the release or a repeated press, since each rebind makes a fresh
  // unpressed record. That depends on timing, so only the first event's text is checked.
  ASSERT_TRUE(emitter.wait_for_count(2));
  EXPECT_EQ(emitter.events().front(), R"(hotkey ["ptt",true])");

  (void)hotkeys_watch(*watched, {});
  thread.reset();  // stops and joins, also from the idle sleep
}

}  // namespace
}  // namespace morvo::ptt

/*
 * Drives the push-to-talk poll loop on one thread with a fake keyboard and a simulated clock. The
 * loop polls, emits changes, then calls the sleeper, which advances the time and runs the scripted
 * key presses and watch commands before returning. The emitter stamps each event with the
 * sleeper's time, so a test can compare exact times and order. The sleeper ends the loop by
 * returning false at its end time.
 */
#include "ptt/poll_loop.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "bridge/ipc.h"
#include "platform/keys/fake/fake_keyboard_state.h"
#include "ptt/watch_list.h"

namespace morvo::ptt {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;

// Virtual key numbers for the fake keyboard; they must match what the key codes in the watch lists
// map to.
constexpr int kV = 0x56, kM = 0x4D, kEnter = 0x0D;

// A clock that moves only when the loop sleeps; scripted actions (the page's commands, the
// user's keys) run when the clock reaches their time, before the next poll.
class ScriptedSleeper final : public PollSleeper {
 public:
  explicit ScriptedSleeper(int end_ms) : end_ms_(end_ms) {}

  // Actions given the same time run in the order they were added.
  void at(int time_ms, std::function<void()> action) {
    actions_.emplace(time_ms, std::move(action));
  }
  int now_ms() const { return now_ms_; }
  const std::vector<milliseconds>& periods() const { return periods_; }

  // Records the period, moves the clock by all of it, then runs what has fallen due. An action set
  // for 455 therefore runs when a 10 ms sleep reaches 460.
  bool sleep_for(milliseconds period) override {
    periods_.push_back(period);
    now_ms_ += static_cast<int>(period.count());
    while (!actions_.empty() && actions_.begin()->first <= now_ms_) {
      // Taken out of the map before it runs, so an action may itself schedule another one.
      auto action = std::move(actions_.begin()->second);
      actions_.erase(actions_.begin());
      action();
    }
    return now_ms_ < end_ms_;
  }

 private:
  int end_ms_;
  int now_ms_ = 0;
  std::multimap<int, std::function<void()>> actions_;
  std::vector<milliseconds> periods_;
};

struct TimedEvent {
  int time_ms;
  std::string name;
  Json payload;
  // Needed by the EXPECT_EQ on whole event lists; time, name and payload must all match.
  friend bool operator==(const TimedEvent&, const TimedEvent&) = default;
  friend std::ostream& operator<<(std::ostream& os, const TimedEvent& e) {
    return os << e.time_ms << " " << e.name << " " << e.payload.dump();
  }
};

class TimedEmitter final : public bridge::EventEmitter {
 public:
  // Keeps a reference, so the sleeper must be declared before the emitter and outlive it.
  explicit TimedEmitter(const ScriptedSleeper& clock) : clock_(clock) {}
  void emit_all(std::string_view event, Json payload) override {
    events.push_back({clock_.now_ms(), std::string(event), std::move(payload)});
  }
  std::vector<TimedEvent> events;

 private:
  const ScriptedSleeper& clock_;
};

std::vector<milliseconds> repeat(int times, int period_ms) {
  return std::vector<milliseconds>(times, milliseconds(period_ms));
}

// Covers the slow period while nothing is watched, the fast one while keys are watched, and what
// happens when the list changes under a held key.
TEST(PttPollLoop, ReportsChangesAtThePollPeriodsWithAFakeKeyboardAndClock) {
  WatchList watched;
  watched.set_keys_readable(true);
  platform::FakeKeyboardState keyboard;
  ScriptedSleeper sleeper(900);
  TimedEmitter emitter(sleeper);

  // V is already held when it becomes watched: reported down at the next poll.
  sleeper.at(400, [&] {
    keyboard.press(kV);
    (void)hotkeys_watch(watched, {{"ptt", "KeyV"}});
  });
  sleeper.at(430, [&] { keyboard.release(kV); });
  sleeper.at(450, [&] { keyboard.press(kV); });
  // Rebinding while V is held sends no release for the old record; the new record reports down.
  sleeper.at(455, [&] { (void)hotkeys_watch(watched, {{"ptt", "KeyV"}, {"mute", "KeyM"}}); });
  // An empty list stops watching: no release is sent, the loop slows down.
  sleeper.at(500, [&] { (void)hotkeys_watch(watched, {}); });
  // Nothing is watched by now, so this release must produce no event.
  sleeper.at(600, [&] { keyboard.release(kV); });

  ptt_poll_loop(emitter, watched, keyboard, sleeper);

  EXPECT_EQ(emitter.events, (std::vector<TimedEvent>{
                                {400, "hotkey", Json::parse(R"(["ptt",true])")},
                                {430, "hotkey", Json::parse(R"(["ptt",false])")},
                                {450, "hotkey", Json::parse(R"(["ptt",true])")},
                                {460, "hotkey", Json::parse(R"(["ptt",true])")},
                            }));
  // Two sleeps of 200 ms reach 400, ten of 10 ms reach 500 where the list is emptied, and two more
  // of 200 ms reach the end at 900.
  std::vector<milliseconds> expected = repeat(2, 200);
  auto watching = repeat(10, 10);
  expected.insert(expected.end(), watching.begin(), watching.end());
  expected.push_back(milliseconds(200));
  expected.push_back(milliseconds(200));
  EXPECT_EQ(sleeper.periods(), expected);
}

// NumpadEnter and Enter map to the same key, so one press reports both bindings, with "mute"
// between them as in the list. M is never released, so "mute" gets no false event.
TEST(PttPollLoop, OneKeyBoundTwiceReportsForEachBindingInListOrder) {
  WatchList watched;
  watched.set_keys_readable(true);
  platform::FakeKeyboardState keyboard;
  ScriptedSleeper sleeper(40);
  TimedEmitter emitter(sleeper);
  (void)hotkeys_watch(watched, {{"deafen", "NumpadEnter"}, {"mute", "KeyM"}, {"ptt", "Enter"}});
  sleeper.at(10, [&] {
    keyboard.press(kEnter);
    keyboard.press(kM);
  });
  sleeper.at(20, [&] { keyboard.release(kEnter); });

  ptt_poll_loop(emitter, watched, keyboard, sleeper);

  EXPECT_EQ(emitter.events, (std::vector<TimedEvent>{
                                {10, "hotkey", Json::parse(R"(["deafen",true])")},
                                {10, "hotkey", Json::parse(R"(["mute",true])")},
                                {10, "hotkey", Json::parse(R"(["ptt",true])")},
                                {20, "hotkey", Json::parse(R"(["deafen",false])")},
                                {20, "hotkey", Json::parse(R"(["ptt",false])")},
                            }));
}

// The key is never released here; losing the keyboard alone must produce the false event, or
// push-to-talk would stay on.
TEST(PttPollLoop, AHeldKeyReadsAsReleasedWhenTheKeyboardIsLost) {
  WatchList watched;
  watched.set_keys_readable(true);
  platform::FakeKeyboardState keyboard;
  ScriptedSleeper sleeper(50);
  TimedEmitter emitter(sleeper);
  (void)hotkeys_watch(watched, {{"ptt", "KeyV"}});
  // Pressed before the loop starts, so the event at time 0 shows that the first poll comes before
  // the first sleep.
  keyboard.press(kV);
  sleeper.at(20, [&] { keyboard.set_lost(true); });

  ptt_poll_loop(emitter, watched, keyboard, sleeper);

  EXPECT_EQ(emitter.events, (std::vector<TimedEvent>{
                                {0, "hotkey", Json::parse(R"(["ptt",true])")},
                                {20, "hotkey", Json::parse(R"(["ptt",false])")},
                            }));
}

}  // namespace
}  // namespace morvo::ptt

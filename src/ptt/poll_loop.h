#pragma once
// The push-to-talk polling loop: reads the keyboard, compares each watched key with its last
// state, and sends the event "hotkey" with [id, down] to every page for each change, in list
// order. Polls every 10 ms while keys are watched and every 200 ms while none are.

#include <chrono>

namespace morvo::bridge {
class EventEmitter;
}
namespace morvo::platform {
class KeyboardState;
}

namespace morvo::ptt {

class WatchList;

inline constexpr std::chrono::milliseconds kWatchingPollPeriod{10};
inline constexpr std::chrono::milliseconds kIdlePollPeriod{200};
inline constexpr const char* kHotkeyEvent = "hotkey";

// Waits between polls. Returns false when the loop is to end instead.
class PollSleeper {
 public:
  virtual ~PollSleeper() = default;
  virtual bool sleep_for(std::chrono::milliseconds period) = 0;
};

// One poll: refreshes the keyboard, updates the records under the list's lock, then emits the
// changes without it. Returns the number of watched keys.
std::size_t poll_watched_keys(bridge::EventEmitter& events, WatchList& watched,
                              platform::KeyboardState& keys);

// Polls until `sleeper` says stop. Runs on the push-to-talk thread, which owns `keys`.
void ptt_poll_loop(bridge::EventEmitter& events, WatchList& watched, platform::KeyboardState& keys,
                   PollSleeper& sleeper);

}  // namespace morvo::ptt

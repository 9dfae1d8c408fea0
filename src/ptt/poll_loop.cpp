#include "ptt/poll_loop.h"

#include <string>
#include <utility>
#include <vector>

#include "bridge/ipc.h"
#include "platform/keys/keys.h"
#include "ptt/watch_list.h"

namespace morvo::ptt {

std::size_t poll_watched_keys(bridge::EventEmitter& events, WatchList& watched,
                              platform::KeyboardState& keys) {
  // The snapshot is taken before the lock: the lock only guards the comparisons, so
  // hotkeys_watch never waits for the display's round trip.
  keys.refresh();
  std::vector<std::pair<std::string, bool>> changes;
  std::size_t count = watched.with_keys([&](std::vector<WatchedKey>& records) {
    for (WatchedKey& record : records) {
      bool down = keys.is_down(record.virtual_key);
      if (down != record.pressed) {
        record.pressed = down;
        changes.emplace_back(record.id, down);
      }
    }
  });
  for (auto& [id, down] : changes)
    events.emit_all(kHotkeyEvent, bridge::Json::array({std::move(id), down}));
  return count;
}

void ptt_poll_loop(bridge::EventEmitter& events, WatchList& watched, platform::KeyboardState& keys,
                   PollSleeper& sleeper) {
  for (;;) {
    std::size_t count = poll_watched_keys(events, watched, keys);
    if (!sleeper.sleep_for(count > 0 ? kWatchingPollPeriod : kIdlePollPeriod)) return;
  }
}

}  // namespace morvo::ptt

// Cost of one push-to-talk poll (the thread does one every 10 ms while keys are watched): the
// keyboard snapshot plus the comparisons under the watch list's lock. The X11 case needs a
// display (run it under tests/rig/with-rig).

#include <benchmark/benchmark.h>

#include "bridge/ipc.h"
#include "platform/keys/fake/fake_keyboard_state.h"
#include "platform/keys/keys.h"
#include "ptt/poll_loop.h"
#include "ptt/watch_list.h"

namespace {

using namespace morvo;

class NullEmitter final : public bridge::EventEmitter {
 public:
  void emit_all(std::string_view, bridge::Json) override {}
};

void watch_three_keys(ptt::WatchList& watched) {
  watched.set_keys_readable(true);
  (void)ptt::hotkeys_watch(watched, {{"ptt", "KeyV"}, {"mute", "KeyM"}, {"deafen", "ShiftRight"}});
}

void BM_PollFakeKeyboard(benchmark::State& state) {
  ptt::WatchList watched;
  watch_three_keys(watched);
  platform::FakeKeyboardState keyboard;
  NullEmitter events;
  for (auto _ : state) benchmark::DoNotOptimize(ptt::poll_watched_keys(events, watched, keyboard));
}
BENCHMARK(BM_PollFakeKeyboard);

void BM_PollX11Keyboard(benchmark::State& state) {
  auto keyboard = platform::open_keyboard_state();
  if (!keyboard) {
    state.SkipWithError("no X display");
    return;
  }
  ptt::WatchList watched;
  watch_three_keys(watched);
  NullEmitter events;
  for (auto _ : state) benchmark::DoNotOptimize(ptt::poll_watched_keys(events, watched, *keyboard));
}
BENCHMARK(BM_PollX11Keyboard)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

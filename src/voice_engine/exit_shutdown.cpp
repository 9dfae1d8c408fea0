/*
 * Closes a live call at process exit without letting a stuck runtime hold up the exit. The
 * blocking overload posts a coroutine that awaits the other overload, then waits until it reports
 * its end or the limit passes.
 */
#include "voice_engine/exit_shutdown.h"

#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>

#include <asio/post.hpp>

#include "async/spawn.h"
#include "voice_engine/voice_engine.h"

namespace morvo::voice_engine {

async::Task<void> shutdown_on_exit(bridge::StateRegistry& states) {
  auto engine = states.get<VoiceEngine>();
  if (!engine) co_return;
  co_await voice_shutdown(*engine);
}

bool shutdown_on_exit(async::Runtime& runtime, bridge::StateRegistry& states,
                      std::chrono::milliseconds limit) {
  struct Finished {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;  // guarded by mutex
  };
  // Shared, because the wait can time out and return while the teardown still runs and sets the
  // flag later.
  auto finished = std::make_shared<Finished>();
  // Captures nothing, since the coroutine can outlive the posted handler holding this lambda; its
  // state comes in as parameters.
  auto teardown = [](bridge::StateRegistry& registry,
                     std::shared_ptr<Finished> flag) -> async::Task<void> {
    try {
      co_await shutdown_on_exit(registry);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "voice shutdown failed: %s\n", e.what());
    }
    {
      std::lock_guard lock(flag->mutex);
      // Set after a caught failure too, so true means ended, not succeeded.
      flag->done = true;
    }
    flag->changed.notify_all();
  };
  // Posted, so that not even its first steps (which take locks a stuck worker may hold) run on
  // this thread.
  asio::post(runtime.executor(), [executor = runtime.executor(), &states, finished, teardown] {
    async::spawn(executor, teardown(states, finished));
  });
  std::unique_lock lock(finished->mutex);
  return finished->changed.wait_for(lock, limit, [&] { return finished->done; });
}

}  // namespace morvo::voice_engine

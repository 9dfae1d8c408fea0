#pragma once
// What the exit path waits for before the process ends: the teardown of a live call. The exit
// handler runs it on the runtime and waits for it from the main thread, within a deadline:
//
//   voice_engine::shutdown_on_exit(runtime, app.states(), voice_engine::kRoomCloseDeadline);
//
// It finds the engine among the managed states and completes at once when there is none.
// Until the voice engine exists there is never a call to close, so it completes at once.

#include <chrono>

#include "async/runtime.h"
#include "async/task.h"
#include "bridge/state_registry.h"

namespace morvo::voice_engine {

[[nodiscard]] async::Task<void> shutdown_on_exit(bridge::StateRegistry& states);

// Runs shutdown_on_exit on `runtime` and waits for it from the calling thread (no worker of
// it) at most `limit`, however the runtime fares: a worker stuck for good, or every worker
// busy, must not keep the process from exiting. False when the teardown did not finish in
// time; it may still run later, so `states` must outlive the runtime's tasks.
bool shutdown_on_exit(async::Runtime& runtime, bridge::StateRegistry& states,
                      std::chrono::milliseconds limit);

}  // namespace morvo::voice_engine

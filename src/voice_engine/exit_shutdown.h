#pragma once
// What the exit path waits for before the process ends: the teardown of a live call. The exit
// handler blocks on it from the main thread through the runtime's blocking wait:
//
//   runtime.block_on(voice_engine::shutdown_on_exit(app.states()));
//
// It finds the engine among the managed states and completes at once when there is none.
// Until the voice engine exists there is never a call to close, so it completes at once.

#include "app/state_registry.h"
#include "rt/task.h"

namespace morvo::voice_engine {

[[nodiscard]] rt::Task<void> shutdown_on_exit(app::StateRegistry& states);

}  // namespace morvo::voice_engine

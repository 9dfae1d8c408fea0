#pragma once
// Every command body the program has, registered in one call at start-up (before the first
// command arrives). A known name whose area has no bodies yet answers "Command {name} not found".

#include "app/app_services.h"
#include "bridge/dispatcher.h"

namespace morvo::app {

// Registers the shell's own bodies (on the process's call priority and audio host), the tray,
// push-to-talk and running-game commands, the voice engine's commands and the stand-alone
// microphone's. `services` must outlive the dispatcher.
void register_commands(bridge::Dispatcher& dispatcher, const AppServices& services);

}  // namespace morvo::app

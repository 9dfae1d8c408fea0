#pragma once
// Every command body the program has today, registered in one call at start-up (before the
// first command arrives). Each area adds its own registration function here as its commands
// land; until then their names answer "Command {name} not found".

#include "app/dispatcher.h"

namespace morvo::app {

// Registers the shell's own bodies (on the process-wide call priority and audio host), the
// tray, push-to-talk and running-game commands, and the voice engine's commands.
void register_commands(Dispatcher& dispatcher);

}  // namespace morvo::app

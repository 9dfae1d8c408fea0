#pragma once
// Registration of the tray, push-to-talk and running-game commands: tray_update and
// hotkeys_watch (synchronous), running_game (a task; the process list is read on the blocking
// pool).

#include "bridge/dispatcher.h"

namespace morvo::app {

void register_tray_commands(bridge::Dispatcher& dispatcher);

}  // namespace morvo::app

#pragma once
// The setup hook: runs once on the main thread when the event loop is ready and the configured
// windows exist. Creates the managed states, starts the push-to-talk thread, builds the tray
// icon and shows the main window unless the program was started at login.

#include <string>
#include <vector>

#include "app/app_handle.h"
#include "platform/shell/shell.h"

namespace morvo::app {

void setup_app(platform::shell::ShellApp& app);

// Shows, unminimizes and focuses the window "main"; each failure is ignored.
void show_main_window(AppHandle& app);

// A second copy of the program started: bring the first one's main window to the front.
void on_second_instance(AppHandle& app, std::vector<std::string> argv, std::string cwd);

}  // namespace morvo::app

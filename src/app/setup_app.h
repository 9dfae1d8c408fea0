#pragma once
// The setup hook: runs once on the main thread when the event loop is ready and the configured
// windows exist. Creates the managed states, starts the push-to-talk thread, builds the tray
// icon and shows the main window unless the program was started at login.

#include <memory>
#include <string>
#include <vector>

#include "app/app_services.h"
#include "bridge/app_handle.h"
#include "platform/shell/shell.h"
#include "ptt/ptt_thread.h"

namespace morvo::app {

// Returns the push-to-talk thread, which reports to `app`'s events: the caller keeps it for as
// long as the application lives and lets it go before the application, never after. Throws
// when the thread cannot be started (the program cannot run without it). `services` must
// outlive the application's states.
[[nodiscard]] std::unique_ptr<ptt::PttThread> setup_app(platform::shell::ShellApp& app,
                                                        const AppServices& services);

// Shows, unminimizes and focuses the window "main"; each failure is ignored.
void show_main_window(bridge::AppHandle& app);

// A second copy of the program started: bring the first one's main window to the front.
void on_second_instance(bridge::AppHandle& app, std::vector<std::string> argv, std::string cwd);

}  // namespace morvo::app

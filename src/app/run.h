#pragma once
// Start-up and exit: run() builds the desktop shell with its plugins, the generated
// configuration and the command handler, and runs the event loop until the program ends.

#include <string_view>

#include "bridge/app_handle.h"
#include "platform/shell/shell.h"

namespace morvo::app {

// Never returns: the process ends from inside (exit status of the event loop, or 101 on a
// fatal stop).
[[noreturn]] void run();

// The run callback: on the final exit event it waits for the voice shutdown; every other
// event is left to the shell.
void on_run_event(bridge::AppHandle& app, platform::shell::RunEvent event);

// The command handler: every command a page invokes that is not a shell operation.
void handle_command(bridge::AppHandle& app, bridge::Request request);

// Prints `message` on standard error and ends the process with status 101.
[[noreturn]] void fatal_stop(std::string_view message);

}  // namespace morvo::app

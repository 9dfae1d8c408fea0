#include "app/setup_app.h"

#include <algorithm>
#include <cstdio>

#include "app/tray_menu.h"
#include "platform/shell/autostart.h"

namespace morvo::app {

void show_main_window(AppHandle& app) { app.show_main_window(); }

void on_second_instance(AppHandle& app, std::vector<std::string>, std::string) {
  show_main_window(app);
}

bool started_from_login_entry(const AppHandle& app) {
  const auto args = app.arguments();
  return std::any_of(args.begin() + (args.empty() ? 0 : 1), args.end(), [](const std::string& arg) {
    return arg == platform::shell::kAutostartArgument;
  });
}

void setup_app(platform::shell::ShellApp& app) {
  // The single-instance plugin of this shell keeps no helper window, so there is nothing to
  // hide here.

  // The tray icon "main"; without one the program runs on, and close-to-tray stays off.
  if (auto error = app.create_tray(main_tray_settings(app)); !error.empty()) {
    std::fprintf(stderr, "no tray icon: %s\n", error.c_str());
  }

  // Started at login the front end decides whether the window stays hidden.
  if (!started_from_login_entry(app)) show_main_window(app);
}

}  // namespace morvo::app

#include "app/setup_app.h"

#include <cstdio>
#include <memory>

#include "app/commands_shell.h"
#include "app/tray_menu.h"
#include "ptt/ptt_thread.h"
#include "ptt/watch_list.h"

namespace morvo::app {

namespace {

// The push-to-talk thread lives as long as the process; it is started once, here.
std::unique_ptr<ptt::PttThread>& ptt_thread() {
  static std::unique_ptr<ptt::PttThread> thread;
  return thread;
}

}  // namespace

void show_main_window(AppHandle& app) { app.show_main_window(); }

void on_second_instance(AppHandle& app, std::vector<std::string>, std::string) {
  show_main_window(app);
}

void setup_app(platform::shell::ShellApp& app) {
  // The keys the pages watch, shared with the push-to-talk thread. Failing to start that
  // thread throws, which ends the program: there is no push-to-talk without it.
  auto watched = std::make_shared<ptt::WatchList>();
  app.states().manage(watched);
  ptt_thread() = std::make_unique<ptt::PttThread>(app.events(), watched);

  // The single-instance plugin of this shell keeps no helper window, so there is nothing to
  // hide here. The voice, microphone and screen-sharing states are registered by their areas
  // as they land.

  // The tray icon "main"; without one the program runs on, and close-to-tray stays off.
  if (auto error = app.create_tray(main_tray_settings(app)); !error.empty()) {
    std::fprintf(stderr, "no tray icon: %s\n", error.c_str());
  }

  // Started at login the front end decides whether the window stays hidden.
  if (!started_hidden(app.arguments())) show_main_window(app);
}

}  // namespace morvo::app

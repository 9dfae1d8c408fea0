#include "app/setup_app.h"

#include <cstdio>
#include <memory>

#include "app/commands_shell.h"
#include "app/running_game.h"
#include "app/tray_menu.h"
#include "native_mic/commands_native_mic.h"
#include "platform/screen/screen.h"
#include "ptt/watch_list.h"
#include "screen_audio/commands_screen_audio.h"
#include "screen_capture/capture_session.h"
#include "voice_engine/voice_engine.h"

namespace morvo::app {

void show_main_window(bridge::AppHandle& app) { app.show_main_window(); }

void on_second_instance(bridge::AppHandle& app, std::vector<std::string>, std::string) {
  show_main_window(app);
}

std::unique_ptr<ptt::PttThread> setup_app(platform::shell::ShellApp& app,
                                          const AppServices& services) {
  // The keys the pages watch, shared with the push-to-talk thread.
  auto watched = std::make_shared<ptt::WatchList>();
  app.states().manage(watched);
  auto ptt_thread = std::make_unique<ptt::PttThread>(app.events(), watched);

  // The stand-alone microphone stream (no stream yet).
  app.states().manage(native_mic::make_native_mic_state(services.audio));

  // The single-instance plugin of this shell keeps no helper window, so there is nothing to
  // hide here.

  // The audio share beside a screen share (none yet).
  app.states().manage(screen_audio::make_screen_audio_state(services.rooms));

  // The voice engine (no call yet).
  app.states().manage(std::make_shared<voice_engine::VoiceEngine>(voice_engine::VoiceServices{
      .audio = services.audio,
      .rooms = services.rooms,
      .priority = services.priority,
      .processing = services.processing,
      .tasks = services.tasks,
  }));

  // Screen sharing, video (no share yet).
  app.states().manage(
      std::make_shared<screen_capture::ScreenCaptureState>(screen_capture::ScreenCaptureServices{
          .screens = platform::screen::create_screen_platform(),
          .rooms = services.rooms,
          .running_game = [] { return find_running_game(); },
          .clock = std::make_shared<screen_capture::SteadyCaptureClock>(),
          .timings = {},
      }));

  // The tray icon "main"; without one the program runs on, and close-to-tray stays off.
  if (auto error = app.create_tray(main_tray_settings(app)); !error.empty()) {
    std::fprintf(stderr, "no tray icon: %s\n", error.c_str());
  }

  // Started at login the front end decides whether the window stays hidden.
  if (!started_hidden(app.arguments())) show_main_window(app);
  return ptt_thread;
}

}  // namespace morvo::app

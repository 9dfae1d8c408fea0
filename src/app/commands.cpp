/*
 * Fills one dispatcher with each area's command bodies; only the shell's registration is handed
 * services, the others get just the dispatcher.
 */
#include "app/commands.h"

#include "app/commands_shell.h"
#include "app/commands_tray.h"
#include "native_mic/commands_native_mic.h"
#include "screen_audio/commands_screen_audio.h"
#include "screen_capture/commands_screen_capture.h"
#include "voice_engine/commands_voice.h"

namespace morvo::app {

void register_commands(bridge::Dispatcher& dispatcher, const AppServices& services) {
  // The braces fill ShellCommandServices in its declared order, priority then audio, both as
  // references.
  register_shell_commands(dispatcher, {services.priority, services.audio});
  register_tray_commands(dispatcher);
  voice_engine::register_voice_commands(dispatcher);
  native_mic::register_native_mic_commands(dispatcher);
  screen_capture::register_screen_capture_commands(dispatcher);
  screen_audio::register_screen_audio_commands(dispatcher);
}

}  // namespace morvo::app

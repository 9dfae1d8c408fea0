#include "app/commands.h"

#include <memory>

#include "app/commands_shell.h"
#include "app/commands_tray.h"
#include "voice_engine/commands_voice.h"

namespace morvo::app {

void register_commands(Dispatcher& dispatcher) {
  static const std::unique_ptr<platform::audio::AudioHost> audio = platform::audio::create_audio_host();
  register_shell_commands(dispatcher, {voice_engine::call_priority(), *audio});
  register_tray_commands(dispatcher);
  voice_engine::register_voice_commands(dispatcher);
}

}  // namespace morvo::app

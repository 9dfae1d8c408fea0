#include "app/commands_shell.h"

#include <algorithm>

namespace morvo::app {

namespace {

Json names_json(const std::vector<std::string>& names) {
  Json list = Json::array();
  for (const auto& name : names) list.push_back(name);
  return list;
}

}  // namespace

std::vector<std::string> device_names(const platform::audio::Result<std::vector<platform::audio::Device>>& listed,
                                      bool capture) {
  std::vector<std::string> names;
  if (!listed.ok()) return names;
  for (const auto& device : listed.value()) {
    if (capture ? !device.can_capture : !device.can_play) continue;
    if (!device.name) continue;
    if (!names.empty() && names.back() == *device.name) continue;
    names.push_back(*device.name);
  }
  return names;
}

bool started_hidden(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(),
                     [](const std::string& argument) { return argument == kAutostartArgument; });
}

ReplyValue voice_set_priority(Call& call, voice_engine::CallPriority& priority) {
  const bool enabled = call.arg<bool>("enabled");
  priority.set_raise_flag(enabled);
  auto held = priority.lock_active_sessions();
  // During a call the new wish applies at once; otherwise the next call picks it up.
  if (held.count() != 0) priority.apply_call_priority(held, true);
  return ReplyValue::success();
}

void register_shell_commands(Dispatcher& dispatcher, ShellCommandServices services) {
  voice_engine::CallPriority* priority = &services.priority;
  platform::audio::AudioHost* audio = &services.audio;

  dispatcher.register_sync("voice_set_priority", [priority](Call& call) { return voice_set_priority(call, *priority); });
  dispatcher.register_sync("voice_output_devices", [audio](Call&) {
    return ReplyValue::success(names_json(device_names(audio->output_devices(), false)));
  });
  dispatcher.register_sync("native_mic_devices", [audio](Call&) {
    return ReplyValue::success(names_json(device_names(audio->input_devices(), true)));
  });
  dispatcher.register_sync("background_supported",
                           [](Call& call) { return ReplyValue::success(call.app().tray() != nullptr); });
  dispatcher.register_sync("background_started_hidden",
                           [](Call& call) { return ReplyValue::success(started_hidden(call.app().arguments())); });
  dispatcher.register_sync("background_quit", [](Call& call) {
    call.app().request_exit(0);
    return ReplyValue::success();
  });
  dispatcher.register_sync("screen_audio_supported", [](Call&) { return ReplyValue::success(true); });
  dispatcher.register_sync("screen_capture_supported", [](Call&) { return ReplyValue::success(true); });
}

}  // namespace morvo::app

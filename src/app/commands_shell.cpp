/*
 * Answers the shell's synchronous commands. Registration stores pointers to the call priority and
 * the audio host inside the handlers that need them, so a device query asks the host anew on each
 * call. The listed devices are filtered down to plain names, which then become the JSON array of
 * the reply.
 */
#include "app/commands_shell.h"

#include <algorithm>

namespace morvo::app {

namespace {

bridge::Json names_json(const std::vector<std::string>& names) {
  // Created as an array up front, so having no names still answers as an empty list.
  bridge::Json list = bridge::Json::array();
  for (const auto& name : names) list.push_back(name);
  return list;
}

}  // namespace

std::vector<std::string> device_names(
    const platform::audio::Result<std::vector<platform::audio::Device>>& listed, bool capture) {
  std::vector<std::string> names;
  if (!listed.ok()) return names;
  for (const auto& device : listed.value()) {
    if (capture ? !device.can_capture : !device.can_play) continue;
    if (!device.name) continue;
    // Compares with the last name kept, not the last device seen: A, unnamed, A gives one A, while
    // A, B, A keeps all three.
    if (!names.empty() && names.back() == *device.name) continue;
    names.push_back(*device.name);
  }
  return names;
}

bool started_hidden(std::span<const std::string> arguments) {
  return std::any_of(arguments.begin(), arguments.end(), [](const std::string& argument) {
    return argument == platform::shell::kAutostartArgument;
  });
}

bridge::ReplyValue voice_set_priority(bridge::Call& call, voice_engine::CallPriority& priority) {
  const bool enabled = call.arg<bool>("enabled");
  priority.set_raise_flag(enabled);
  // The same lock covers the count check and the priority change, because `held` is passed on to
  // apply_call_priority.
  auto held = priority.lock_active_sessions();
  // During a call the new wish applies at once; otherwise the next call picks it up.
  if (held.count() != 0) priority.apply_call_priority(held, true);
  return bridge::ReplyValue::success();
}

void register_shell_commands(bridge::Dispatcher& dispatcher, ShellCommandServices services) {
  // The handlers outlive this call but `services` is a by-value parameter, so they capture the
  // addresses of the objects it refers to, never of the parameter itself.
  voice_engine::CallPriority* priority = &services.priority;
  platform::audio::AudioHost* audio = &services.audio;

  dispatcher.register_sync("voice_set_priority", [priority](bridge::Call& call) {
    return voice_set_priority(call, *priority);
  });
  dispatcher.register_sync("voice_output_devices", [audio](bridge::Call&) {
    return bridge::ReplyValue::success(names_json(device_names(audio->output_devices(), false)));
  });
  dispatcher.register_sync("native_mic_devices", [audio](bridge::Call&) {
    return bridge::ReplyValue::success(names_json(device_names(audio->input_devices(), true)));
  });
  dispatcher.register_sync("background_supported", [](bridge::Call& call) {
    return bridge::ReplyValue::success(call.app().tray() != nullptr);
  });
  dispatcher.register_sync("background_started_hidden", [](bridge::Call& call) {
    return bridge::ReplyValue::success(started_hidden(call.app().arguments()));
  });
  dispatcher.register_sync("background_quit", [](bridge::Call& call) {
    call.app().request_exit(0);
    return bridge::ReplyValue::success();
  });
  dispatcher.register_sync("screen_audio_supported",
                           [](bridge::Call&) { return bridge::ReplyValue::success(true); });
  dispatcher.register_sync("screen_capture_supported",
                           [](bridge::Call&) { return bridge::ReplyValue::success(true); });
}

}  // namespace morvo::app

#pragma once
// The command bodies that belong to the shell itself: the priority switch, the device lists,
// the background queries and the capability answers. All of them are synchronous.

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/dispatcher.h"
#include "platform/audio/audio_host.h"
#include "platform/shell/autostart.h"
#include "voice_engine/call_priority.h"

namespace morvo::app {

// What the shell's bodies use; both must outlive the dispatcher.
struct ShellCommandServices {
  voice_engine::CallPriority& priority;
  platform::audio::AudioHost& audio;
};

// Registers voice_set_priority, voice_output_devices, native_mic_devices, background_supported,
// background_started_hidden, background_quit, screen_audio_supported and
// screen_capture_supported.
void register_shell_commands(bridge::Dispatcher& dispatcher, ShellCommandServices services);

// The device-list algorithm: an enumeration failure gives no names; devices whose name cannot
// be read are left out; a name equal to the one just before it is dropped (equal names that are
// not neighbours stay). `capture` picks input devices, otherwise output devices.
[[nodiscard]] std::vector<std::string> device_names(
    const platform::audio::Result<std::vector<platform::audio::Device>>& listed, bool capture);

// Whether any element of the command line (program path included) is exactly "--autostart".
// Compared byte for byte, so an element that is not valid text never matches.
[[nodiscard]] bool started_hidden(std::span<const std::string> arguments);

// The bodies, for tests and for callers with their own services.
bridge::ReplyValue voice_set_priority(bridge::Call& call, voice_engine::CallPriority& priority);

}  // namespace morvo::app

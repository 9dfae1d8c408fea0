#pragma once
// The screen_audio_start (url, token, owner) and screen_audio_stop (owner) commands on the
// managed state `state` (ScreenAudioState); a stop naming an owner ends only that owner's share.
// screen_audio_supported is the shell's own (commands_shell).

#include <memory>

#include "bridge/dispatcher.h"
#include "platform/room/room.h"
#include "screen_audio/audio_share.h"

namespace morvo::screen_audio {

// The program's state: shares joined through `rooms`, captured from the system without this
// process's own sound.
[[nodiscard]] std::shared_ptr<ScreenAudioState> make_screen_audio_state(
    platform::room::RoomClient& rooms);

void register_screen_audio_commands(bridge::Dispatcher& dispatcher);

}  // namespace morvo::screen_audio

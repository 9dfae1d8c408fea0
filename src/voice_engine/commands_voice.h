#pragma once
// The voice_* command bodies of the call: join and leave, and the call setting commands. Each
// finds the VoiceEngine among the managed states (parameter "engine") and decodes its arguments
// before it does anything, so a refused argument changes nothing.

#include "bridge/dispatcher.h"

namespace morvo::voice_engine {

// Registers voice_connect, voice_disconnect, voice_set_devices, voice_set_volume,
// voice_set_input, voice_set_output, voice_set_trim, voice_set_attributes and
// voice_set_sound_volume.
void register_voice_commands(bridge::Dispatcher& dispatcher);

}  // namespace morvo::voice_engine

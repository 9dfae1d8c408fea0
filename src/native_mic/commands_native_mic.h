#pragma once

// The stand-alone microphone commands: native_mic_start (arguments onFrame, device,
// suppression; replies [device name, sample rate]) and native_mic_stop (replies null), both on
// the managed state `mic`.

#include <memory>

#include "bridge/dispatcher.h"
#include "native_mic/native_mic_stream.h"

namespace morvo::native_mic {

// The state `mic` of the program: streams on `host` with the real processing modules.
std::shared_ptr<NativeMicState> make_native_mic_state(platform::audio::AudioHost& host);

void register_native_mic_commands(bridge::Dispatcher& dispatcher);

}  // namespace morvo::native_mic

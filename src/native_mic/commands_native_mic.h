#pragma once

// The stand-alone microphone commands: native_mic_start (arguments onFrame, device,
// suppression, owner; replies [device name, sample rate]) and native_mic_stop (argument owner;
// replies null), both on the managed state `mic`. The stream is one resource that several parts
// of the page start and stop: a stop that names an owner ends only a stream that owner started.

#include <memory>

#include "bridge/dispatcher.h"
#include "native_mic/native_mic_stream.h"

namespace morvo::native_mic {

// The state `mic` of the program: streams on `host` with the real processing modules.
std::shared_ptr<NativeMicState> make_native_mic_state(platform::audio::AudioHost& host);

void register_native_mic_commands(bridge::Dispatcher& dispatcher);

}  // namespace morvo::native_mic

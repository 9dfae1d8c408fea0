#pragma once

#include "platform/apm/audio_processor.h"

namespace morvo::platform::apm {

// Creates libwebrtc's audio processing module with `config`, initialised for 48 kHz mono on
// both streams. The first call also silences the library's own logging on standard error.
CreateResult create_webrtc_audio_processor(const Config& config);

}  // namespace morvo::platform::apm

#pragma once

// The real modules of the microphone pipeline: libwebrtc's audio processing module (through the
// platform layer), RNNoise and the DeepFilterNet 3 loading path.

#include "native_mic/echo_path.h"
#include "native_mic/mic_processor.h"
#include "platform/apm/audio_processor.h"

namespace morvo::native_mic {

// libwebrtc's module.
platform::apm::AudioProcessorFactory webrtc_processing_modules();

// libwebrtc's module, RNNoise, and DeepFilterNet 3 (which fails to load on this build: the
// pipeline then prints the load-failure line and runs RNNoise).
MicProcessorParts real_mic_processor_parts();

}  // namespace morvo::native_mic

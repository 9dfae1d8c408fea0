#pragma once

// The real modules of the microphone pipeline: libwebrtc's audio processing module (through the
// platform layer), RNNoise and the DeepFilterNet 3 loading path.

#include "native_mic/echo_path.h"
#include "native_mic/mic_processor.h"
#include "platform/apm/audio_processor.h"

namespace morvo::native_mic {

// Wraps audio processors from `factory` as processing modules. A module that cannot be made
// prints "audio processing: ..." through `diagnostics` and comes back empty (every call on it
// then counts as a failure where it is used).
ProcessingModuleFactory processing_modules_from(platform::apm::AudioProcessorFactory factory,
                                                DiagnosticLines diagnostics = {});

// libwebrtc's module.
ProcessingModuleFactory webrtc_processing_modules();

// libwebrtc's module, RNNoise, and DeepFilterNet 3 (which fails to load on this build: the
// pipeline then prints the load-failure line and runs RNNoise).
MicProcessorParts real_mic_processor_parts();

}  // namespace morvo::native_mic

#include "native_mic/mic_processing_parts.h"

#include <utility>

#include "platform/apm/linux/webrtc_audio_processor.h"
#include "platform/denoise/deep_filter.h"
#include "platform/denoise/linux/rnnoise_suppressor.h"

namespace morvo::native_mic {

platform::apm::AudioProcessorFactory webrtc_processing_modules() {
  return platform::apm::create_webrtc_audio_processor;
}

MicProcessorParts real_mic_processor_parts() {
  return MicProcessorParts{
      .modules = webrtc_processing_modules(),
      .rnnoise = platform::denoise::create_rnnoise_suppressor,
      // No inference engine for the model can be had for this platform.
      .deep_filter = [] { return platform::denoise::load_default_deep_filter(nullptr); },
      .diagnostics = {},
  };
}

}  // namespace morvo::native_mic

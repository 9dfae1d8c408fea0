#include "native_mic/mic_processing_parts.h"

#include <utility>

#include "platform/apm/linux/webrtc_audio_processor.h"
#include "platform/denoise/deep_filter.h"
#include "platform/denoise/linux/onnx_inference_engine.h"
#include "platform/denoise/linux/rnnoise_suppressor.h"

namespace morvo::native_mic {

namespace {

namespace apm = platform::apm;

class AudioProcessorModule final : public ProcessingModule {
 public:
  explicit AudioProcessorModule(std::unique_ptr<apm::AudioProcessor> processor) : processor_(std::move(processor)) {}

  bool process_reverse(std::span<const std::int16_t> block) override {
    if (block.size() != apm::kFrameSamples) return false;
    return processor_->process_render(apm::ConstFrame(block.data(), apm::kFrameSamples)).ok();
  }
  bool process_stream(std::span<std::int16_t> frame) override {
    if (frame.size() != apm::kFrameSamples) return false;
    return processor_->process_capture(apm::Frame(frame.data(), apm::kFrameSamples)).ok();
  }

 private:
  std::unique_ptr<apm::AudioProcessor> processor_;
};

}  // namespace

ProcessingModuleFactory processing_modules_from(apm::AudioProcessorFactory factory, DiagnosticLines diagnostics) {
  return [factory = std::move(factory),
          diagnostics = std::move(diagnostics)](const ProcessingConfig& config) -> std::unique_ptr<ProcessingModule> {
    auto made = factory(apm::Config{.echo_cancellation = config.echo_cancellation,
                                    .gain_control = config.gain_control,
                                    .high_pass_filter = config.high_pass,
                                    .noise_suppression = config.noise_suppression});
    if (!made.ok()) {
      print_diagnostic(diagnostics, apm::describe(made.error()));
      return nullptr;
    }
    return std::make_unique<AudioProcessorModule>(made.take());
  };
}

ProcessingModuleFactory webrtc_processing_modules() {
  return processing_modules_from(apm::create_webrtc_audio_processor);
}

MicProcessorParts real_mic_processor_parts() {
  return MicProcessorParts{
      .modules = webrtc_processing_modules(),
      .rnnoise = platform::denoise::create_rnnoise_suppressor,
      .deep_filter =
          [] {
            auto engine = platform::denoise::create_onnx_inference_engine();
            return platform::denoise::load_default_deep_filter(*engine);
          },
      .diagnostics = {},
  };
}

}  // namespace morvo::native_mic

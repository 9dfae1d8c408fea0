#include "platform/apm/linux/webrtc_headers.h"  // first: see the file's comment

#include "platform/apm/linux/webrtc_audio_processor.h"

#include <api/audio/echo_canceller3_config.h>
#include <api/audio/echo_canceller3_factory.h>

#include <array>
#include <mutex>

namespace morvo::platform::apm {

namespace {

webrtc::AudioProcessing::Config::NoiseSuppression::Level to_webrtc(NoiseSuppressionLevel level) {
  using Level = webrtc::AudioProcessing::Config::NoiseSuppression::Level;
  switch (level) {
    case NoiseSuppressionLevel::kLow:
      return Level::kLow;
    case NoiseSuppressionLevel::kModerate:
      return Level::kModerate;
    case NoiseSuppressionLevel::kHigh:
      return Level::kHigh;
    case NoiseSuppressionLevel::kVeryHigh:
      return Level::kVeryHigh;
  }
  return Level::kModerate;
}

webrtc::AudioProcessing::Config to_webrtc(const Config& config) {
  webrtc::AudioProcessing::Config out;
  out.pipeline.maximum_internal_processing_rate = kSampleRateHz;
  out.high_pass_filter.enabled = config.high_pass_filter;
  // At 48 kHz the full-band filter's rounded coefficients leave DC at about -25 dB; the
  // lowest-band (16 kHz) filter takes it below -40 dB, which is what the filter is for.
  out.high_pass_filter.apply_in_full_band = false;
  out.echo_canceller.enabled = config.echo_cancellation;
  out.echo_canceller.mobile_mode = false;
  out.noise_suppression.enabled = config.noise_suppression;
  out.noise_suppression.level = to_webrtc(config.noise_suppression_level);
  // The newer gain controller's voice detector is a stub in this build of the library; the
  // older one works on the digital signal alone (no analog volume to steer).
  out.gain_controller1.enabled = config.gain_control;
  out.gain_controller1.mode = webrtc::AudioProcessing::Config::GainController1::kAdaptiveDigital;
  out.gain_controller1.analog_gain_controller.enabled = false;
  out.gain_controller2.enabled = false;
  return out;
}

// The library logs hundreds of lines per call at its default severity, straight to stderr.
void silence_library_logging() {
  static std::once_flag once;
  std::call_once(once, [] {
    rtc::LogMessage::LogToDebug(rtc::LS_NONE);
    rtc::LogMessage::SetLogToStderr(false);
  });
}

class WebrtcAudioProcessor final : public AudioProcessor {
 public:
  explicit WebrtcAudioProcessor(rtc::scoped_refptr<webrtc::AudioProcessing> module)
      : module_(std::move(module)) {}

  Status process_capture(Frame frame) override {
    const int code = module_->ProcessStream(frame.data(), stream_, stream_, frame.data());
    if (code != webrtc::AudioProcessing::kNoError) {
      return Status::failure({ErrorKind::kProcessCapture, code});
    }
    return Status::success();
  }

  Status process_render(ConstFrame frame) override {
    // The module may write a processed far-end signal; we only want its analysis, so it writes
    // into scratch space and the caller's frame stays as it was.
    const int code =
        module_->ProcessReverseStream(frame.data(), stream_, stream_, render_scratch_.data());
    if (code != webrtc::AudioProcessing::kNoError) {
      return Status::failure({ErrorKind::kProcessRender, code});
    }
    return Status::success();
  }

  Status set_stream_delay_ms(int delay_ms) override {
    const int code = module_->set_stream_delay_ms(delay_ms);
    if (code != webrtc::AudioProcessing::kNoError) {
      return Status::failure({ErrorKind::kStreamDelay, code});
    }
    return Status::success();
  }

  Statistics statistics() override {
    const webrtc::AudioProcessingStats stats = module_->GetStatistics();
    Statistics out;
    if (stats.echo_return_loss) out.echo_return_loss_db = *stats.echo_return_loss;
    if (stats.echo_return_loss_enhancement) {
      out.echo_return_loss_enhancement_db = *stats.echo_return_loss_enhancement;
    }
    if (stats.delay_ms) out.delay_ms = *stats.delay_ms;
    return out;
  }

 private:
  const rtc::scoped_refptr<webrtc::AudioProcessing> module_;
  const webrtc::StreamConfig stream_{kSampleRateHz, 1};
  std::array<std::int16_t, kFrameSamples> render_scratch_{};
};

}  // namespace

// The echo canceller's own settings. Until it has found an echo it assumes by default one as
// loud as the far end itself and suppresses the microphone under every far-end sound; with no
// echo at all (headphones, speakers far from the microphone) it takes about five seconds of
// far-end speech to notice and let the near talker through. Assuming an echo 14 dB below the far
// end lets the near talker through from the start; a real echo is still held down by over 20 dB
// in the first second, while the canceller finds it, and by over 40 dB once it has.
webrtc::EchoCanceller3Config echo_canceller_config() {
  webrtc::EchoCanceller3Config config;
  config.ep_strength.default_gain = 0.2f;
  return config;
}

CreateResult create_webrtc_audio_processor(const Config& config) {
  silence_library_logging();
  webrtc::AudioProcessingBuilder builder;
  if (config.echo_cancellation) {
    builder.SetEchoControlFactory(
        std::make_unique<webrtc::EchoCanceller3Factory>(echo_canceller_config()));
  }
  rtc::scoped_refptr<webrtc::AudioProcessing> module =
      builder.SetConfig(to_webrtc(config)).Create();
  if (!module) {
    return CreateResult::failure(
        {ErrorKind::kCreate, webrtc::AudioProcessing::kCreationFailedError});
  }
  const webrtc::StreamConfig mono(kSampleRateHz, 1);
  const int code = module->Initialize(webrtc::ProcessingConfig{{mono, mono, mono, mono}});
  if (code != webrtc::AudioProcessing::kNoError) {
    return CreateResult::failure({ErrorKind::kCreate, code});
  }
  return CreateResult::success(std::make_unique<WebrtcAudioProcessor>(std::move(module)));
}

}  // namespace morvo::platform::apm

/*
 * Maps the suppression setting to a mode and assembles the echo state that a call's threads share.
 * The mode and echo flag decide the module's configuration, and are also kept in the result for
 * later readers.
 */
#include "native_mic/echo_path.h"

#include "native_mic/mic_processor.h"

namespace morvo::native_mic {

SuppressionMode parse_suppression_mode(std::optional<std::string_view> text) {
  if (!text) return SuppressionMode::kStandard;
  if (*text == "off") return SuppressionMode::kOff;
  if (*text == "rnnoise") return SuppressionMode::kRnnoise;
  if (*text == "enhanced") return SuppressionMode::kEnhanced;
  return SuppressionMode::kStandard;
}

EchoPath EchoPath::create(SuppressionMode mode, bool echo,
                          const platform::apm::AudioProcessorFactory& factory) {
  // Only kStandard enables the module's own suppression; kRnnoise, for example, leaves it off
  // while the high-pass filter stays on.
  const platform::apm::Config config{.echo_cancellation = echo,
                                     .gain_control = false,
                                     .high_pass_filter = true,
                                     .noise_suppression = mode == SuppressionMode::kStandard};
  auto ring = audio::Int16Ring::create(kReverseRingSamples);
  EchoPath path;
  path.module = std::make_shared<audio::Locked<std::unique_ptr<platform::apm::AudioProcessor>>>(
      make_audio_processor(factory, config, {}));
  path.stats = std::make_shared<audio::Locked<EchoStats>>();
  // Each half of the ring gets its own lock, so a push by playback does not contend with a read by
  // the microphone thread.
  path.reverse_producer =
      std::make_shared<audio::Locked<audio::Int16Ring::Producer>>(std::move(ring.producer));
  path.reverse_consumer =
      std::make_shared<audio::Locked<audio::Int16Ring::Consumer>>(std::move(ring.consumer));
  path.mode = mode;
  path.echo = echo;
  return path;
}

}  // namespace morvo::native_mic

#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "audio/bounded_history.h"
#include "audio/sample_ring.h"
#include "audio/shared_cells.h"
#include "platform/apm/audio_processor.h"

namespace morvo::native_mic {

// Noise suppression chosen for a call or a microphone test.
enum class SuppressionMode : std::uint8_t {
  kOff = 0,
  kStandard = 1,  // the processing module's own noise suppression
  kRnnoise = 2,
  kEnhanced = 3,  // DeepFilterNet 3, RNNoise when it is unavailable
};

// "off", "rnnoise" and "enhanced" (exact, case-sensitive); anything else, or nothing, is standard.
SuppressionMode parse_suppression_mode(std::optional<std::string_view> text);

// The echo-bypass detector's histories (levels in dB, oldest first). Emptied by the playback
// output thread whenever it opens a device; otherwise used by the microphone thread.
struct EchoStats {
  static constexpr std::size_t kFarLevels = 325;
  static constexpr std::size_t kNearLevels = 300;
  static constexpr std::size_t kVotes = 100;

  audio::BoundedHistory<float, kFarLevels> far_levels;
  audio::BoundedHistory<float, kNearLevels> near_levels;
  audio::BoundedHistory<bool, kVotes> votes;
  std::uint32_t frame_counter = 0;  // wraps
  bool echo_bypass = false;

  void reset() { *this = EchoStats{}; }
};

// Capacity of the reverse ring: 500 ms at 48 kHz.
inline constexpr std::size_t kReverseRingSamples = 24000;

// What a call's playback and microphone threads share for echo cancellation: the processing
// module, the detector's statistics and the two halves of the reverse ring, each behind its own
// mutex. Lock order on the microphone thread: reverse-ring consumer, then stats, then module.
// The playback thread locks only the producer (one 480-sample push per step) and, once per
// device open, the stats.
struct EchoPath {
  // The echo canceller / filter stage; empty when it could not be made (every call then counts
  // as a failure where it is used).
  std::shared_ptr<audio::Locked<std::unique_ptr<platform::apm::AudioProcessor>>> module;
  std::shared_ptr<audio::Locked<EchoStats>> stats;
  std::shared_ptr<audio::Locked<audio::Int16Ring::Producer>> reverse_producer;
  std::shared_ptr<audio::Locked<audio::Int16Ring::Consumer>> reverse_consumer;
  SuppressionMode mode = SuppressionMode::kStandard;
  bool echo = false;

  // The module: echo cancellation = echo, gain control off, high-pass on, noise suppression only
  // in the standard mode; empty stats; an empty 24 000-sample reverse ring. A module that cannot
  // be made prints "audio processing: ..." (platform::apm::describe) to standard error.
  static EchoPath create(SuppressionMode mode, bool echo,
                         const platform::apm::AudioProcessorFactory& factory);
};

}  // namespace morvo::native_mic

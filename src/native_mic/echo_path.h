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

// The switches an audio processing module is created with.
struct ProcessingConfig {
  bool echo_cancellation = false;
  bool gain_control = false;
  bool high_pass = false;
  bool noise_suppression = false;
};

// The echo canceller / filter stage on 10 ms blocks of 16-bit mono audio at 48 kHz (the real one
// wraps libwebrtc's audio processing module). Failures are reported and ignored by callers.
class ProcessingModule {
 public:
  virtual ~ProcessingModule() = default;
  // Analyses one block of what was played (the far end).
  virtual bool process_reverse(std::span<const std::int16_t> block) = 0;
  // Processes one microphone frame in place.
  virtual bool process_stream(std::span<std::int16_t> frame) = 0;
};

using ProcessingModuleFactory =
    std::function<std::unique_ptr<ProcessingModule>(const ProcessingConfig&)>;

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
  std::shared_ptr<audio::Locked<std::unique_ptr<ProcessingModule>>> module;
  std::shared_ptr<audio::Locked<EchoStats>> stats;
  std::shared_ptr<audio::Locked<audio::Int16Ring::Producer>> reverse_producer;
  std::shared_ptr<audio::Locked<audio::Int16Ring::Consumer>> reverse_consumer;
  SuppressionMode mode = SuppressionMode::kStandard;
  bool echo = false;

  // The module: echo cancellation = echo, gain control off, high-pass on, noise suppression only
  // in the standard mode; empty stats; an empty 24 000-sample reverse ring.
  static EchoPath create(SuppressionMode mode, bool echo, const ProcessingModuleFactory& factory);
};

}  // namespace morvo::native_mic

#pragma once

// The audio processing module of a call: echo cancellation against what the program plays,
// high-pass filtering, stationary noise suppression and (optionally) gain control, on 10 ms
// frames of 16-bit mono samples at 48 kHz.
//
// Threading: one instance may be called from several threads, but the caller serialises the
// calls (the echo path keeps it behind one mutex). Every call returns a Status that must be
// checked: a failed call leaves the frame as the module left it and is an error path, never
// silently read as success.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "audio/audio_constants.h"

namespace morvo::platform::apm {

inline constexpr int kSampleRateHz = static_cast<int>(morvo::audio::kMixRateHz);
inline constexpr std::size_t kFrameSamples = morvo::audio::kFrameSamples;  // 10 ms at kSampleRateHz

using Frame = std::span<std::int16_t, kFrameSamples>;
using ConstFrame = std::span<const std::int16_t, kFrameSamples>;

enum class NoiseSuppressionLevel { kLow, kModerate, kHigh, kVeryHigh };

// Fixed for the life of an instance; a change means a new instance.
struct Config {
  bool echo_cancellation = false;
  bool gain_control = false;  // the older digital gain control; calls keep it off
  bool high_pass_filter = false;
  bool noise_suppression = false;
  NoiseSuppressionLevel noise_suppression_level = NoiseSuppressionLevel::kModerate;
};

// What the module reports about echo cancellation; absent while it has no estimate (or echo
// cancellation is off).
struct Statistics {
  std::optional<double> echo_return_loss_db;
  std::optional<double> echo_return_loss_enhancement_db;
  std::optional<int> delay_ms;  // the canceller's current estimate of the echo delay
};

enum class ErrorKind {
  kCreate,          // the module could not be created or initialised
  kProcessCapture,  // a microphone frame was refused
  kProcessRender,   // a far-end frame was refused
  kStreamDelay,     // the stream delay was refused or clamped
};

struct Error {
  ErrorKind kind;
  int code;  // the module's own return code (negative), 0 when it gave none
};

// "audio processing: <what> failed (code <n>)"; for log lines and reports.
[[nodiscard]] std::string describe(const Error& error);

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status failure(Error error) { return Status(error); }

  bool ok() const { return !error_.has_value(); }
  // Only valid when !ok().
  const Error& error() const { return *error_; }

 private:
  Status() = default;
  explicit Status(Error error) : error_(error) {}
  std::optional<Error> error_;
};

class AudioProcessor {
 public:
  virtual ~AudioProcessor() = default;

  // Processes one microphone frame in place.
  virtual Status process_capture(Frame frame) = 0;
  // Analyses one frame of the far-end signal (what is played); the frame is not changed.
  virtual Status process_render(ConstFrame frame) = 0;
  // Delay between a far-end frame reaching process_render and its echo reaching
  // process_capture, in ms (0..500). Optional: the echo canceller estimates the delay itself.
  virtual Status set_stream_delay_ms(int delay_ms) = 0;
  virtual Statistics statistics() = 0;
};

class [[nodiscard]] CreateResult {
 public:
  static CreateResult success(std::unique_ptr<AudioProcessor> processor) {
    return CreateResult(std::move(processor), std::nullopt);
  }
  static CreateResult failure(Error error) { return CreateResult(nullptr, error); }

  bool ok() const { return processor_ != nullptr; }
  // Only valid when !ok().
  const Error& error() const { return *error_; }
  // Only valid when ok(); leaves the result empty.
  std::unique_ptr<AudioProcessor> take() { return std::move(processor_); }

 private:
  CreateResult(std::unique_ptr<AudioProcessor> processor, std::optional<Error> error)
      : processor_(std::move(processor)), error_(error) {}
  std::unique_ptr<AudioProcessor> processor_;
  std::optional<Error> error_;
};

// How the pipeline makes its modules: the real one in the program, a fake in unit tests.
using AudioProcessorFactory = std::function<CreateResult(const Config&)>;

}  // namespace morvo::platform::apm

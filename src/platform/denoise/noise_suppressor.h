#pragma once

// Neural noise suppressors of the microphone pipeline (RNNoise, DeepFilterNet 3) behind one
// interface, on 10 ms frames of 480 samples at 48 kHz.
//
// Threading: an instance belongs to one thread (the microphone thread that made it); separate
// instances may run on separate threads at the same time. process() neither allocates nor
// locks. Every call returns a Status that must be checked.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "audio/audio_constants.h"

namespace morvo::platform::denoise {

inline constexpr std::size_t kFrameSamples = morvo::audio::kFrameSamples;  // 10 ms at 48 kHz

// Samples in 16-bit scale: floats in [-32768, 32767], as the pipeline holds them.
using NoisyFrame = std::span<const float, kFrameSamples>;
using EnhancedFrame = std::span<float, kFrameSamples>;

enum class ErrorKind {
  kCreate,   // the suppressor could not be set up
  kModel,    // the model could not be loaded (DeepFilterNet)
  kProcess,  // a frame could not be processed
};

// `text` is the display text: what a log line shows after its prefix.
struct Error {
  ErrorKind kind;
  std::string text;
};

class [[nodiscard]] Status {
 public:
  static Status success() { return Status(); }
  static Status failure(Error error) { return Status(std::move(error)); }

  bool ok() const { return !error_.has_value(); }
  // Only valid when !ok().
  const Error& error() const { return *error_; }

 private:
  Status() = default;
  explicit Status(Error error) : error_(std::move(error)) {}
  std::optional<Error> error_;
};

class NoiseSuppressor {
 public:
  virtual ~NoiseSuppressor() = default;

  // Suppresses noise in one frame. `noisy` and `enhanced` may be the same memory. On failure
  // `enhanced` holds no usable output and the caller keeps its unsuppressed frame.
  virtual Status process(NoisyFrame noisy, EnhancedFrame enhanced) = 0;
};

class [[nodiscard]] SuppressorResult {
 public:
  static SuppressorResult success(std::unique_ptr<NoiseSuppressor> suppressor) {
    return SuppressorResult(std::move(suppressor), std::nullopt);
  }
  static SuppressorResult failure(Error error) {
    return SuppressorResult(nullptr, std::move(error));
  }

  bool ok() const { return suppressor_ != nullptr; }
  // Only valid when !ok().
  const Error& error() const { return *error_; }
  // Only valid when ok(); leaves the result empty.
  std::unique_ptr<NoiseSuppressor> take() { return std::move(suppressor_); }

 private:
  SuppressorResult(std::unique_ptr<NoiseSuppressor> suppressor, std::optional<Error> error)
      : suppressor_(std::move(suppressor)), error_(std::move(error)) {}
  std::unique_ptr<NoiseSuppressor> suppressor_;
  std::optional<Error> error_;
};

// How the pipeline makes its RNNoise instances: the real one in the program, a fake in unit
// tests.
using SuppressorFactory = std::function<SuppressorResult()>;

}  // namespace morvo::platform::denoise

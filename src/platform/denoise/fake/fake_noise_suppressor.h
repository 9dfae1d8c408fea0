#pragma once

// Scriptable stand-ins for a neural noise suppressor and for the DeepFilterNet inference
// engine, for unit tests of the microphone pipeline. They keep the real rules: a failed frame
// is reported through Status and leaves `enhanced` untouched, creation can fail with a display
// text, and the engine sees the model files the real loading path unpacked.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/denoise/deep_filter.h"
#include "platform/denoise/noise_suppressor.h"

namespace morvo::platform::denoise {

// What a test sees of, and scripts for, one fake suppressor. Safe to use from any thread.
class FakeSuppressorState {
 public:
  int frames() const;
  // Successful frames are the input times this gain. 1.0 at creation.
  void set_gain(float gain);
  // The next frames fail with this text (nullopt: succeed again).
  void set_failure(std::optional<std::string> text);

 private:
  friend class FakeNoiseSuppressor;
  mutable std::mutex mutex_;
  int frames_ = 0;
  float gain_ = 1.0f;
  std::optional<std::string> failure_;
};

class FakeNoiseSuppressor final : public NoiseSuppressor {
 public:
  explicit FakeNoiseSuppressor(std::shared_ptr<FakeSuppressorState> state)
      : state_(std::move(state)) {}
  Status process(NoisyFrame noisy, EnhancedFrame enhanced) override;

 private:
  const std::shared_ptr<FakeSuppressorState> state_;
};

// Makes fake suppressors (a SuppressorFactory) and remembers them in creation order. Must
// outlive the factory functions it hands out.
class FakeSuppressorFactory {
 public:
  SuppressorFactory factory();
  std::vector<std::shared_ptr<FakeSuppressorState>> created() const;
  // Creation fails with this text (nullopt: succeeds again).
  void set_creation_failure(std::optional<std::string> text);

 private:
  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeSuppressorState>> created_;
  std::optional<std::string> creation_failure_;
};

// An inference engine that accepts any model files and hands out fake suppressors.
class FakeInferenceEngine final : public InferenceEngine {
 public:
  SuppressorResult create(const ModelFiles& files, const DeepFilterSettings& settings) override;

  // Creation fails with this text (nullopt: succeeds again).
  void set_creation_failure(std::optional<std::string> text);
  // The files and settings of the last create call.
  std::optional<ModelFiles> last_files() const;
  std::optional<DeepFilterSettings> last_settings() const;
  std::vector<std::shared_ptr<FakeSuppressorState>> created() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> creation_failure_;
  std::optional<ModelFiles> last_files_;
  std::optional<DeepFilterSettings> last_settings_;
  std::vector<std::shared_ptr<FakeSuppressorState>> created_;
};

}  // namespace morvo::platform::denoise

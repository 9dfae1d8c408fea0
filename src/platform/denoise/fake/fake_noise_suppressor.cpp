/*
 * Ties each fake suppressor to a state object that the test shares: a factory or engine call makes
 * the state, keeps one pointer to it in created_ and gives another to the suppressor. Setters
 * write the script into that state, and process reads it on the next frame. Each class that holds
 * a mutex guards its own fields with it, so one thread can change the script while another
 * processes frames.
 */
#include "platform/denoise/fake/fake_noise_suppressor.h"

namespace morvo::platform::denoise {

int FakeSuppressorState::frames() const {
  std::lock_guard lock(mutex_);
  return frames_;
}

void FakeSuppressorState::set_gain(float gain) {
  std::lock_guard lock(mutex_);
  gain_ = gain;
}

void FakeSuppressorState::set_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

Status FakeNoiseSuppressor::process(NoisyFrame noisy, EnhancedFrame enhanced) {
  std::lock_guard lock(state_->mutex_);
  // Counted before the failure check, so two good frames and one failed frame make frames() return
  // 3.
  ++state_->frames_;
  if (state_->failure_) return Status::failure({ErrorKind::kProcess, *state_->failure_});
  // With a gain of 0.5 an input of 1000 comes out as 500; nothing is clamped.
  for (std::size_t i = 0; i < kFrameSamples; ++i) enhanced[i] = noisy[i] * state_->gain_;
  return Status::success();
}

SuppressorFactory FakeSuppressorFactory::factory() {
  return [this]() -> SuppressorResult {
    std::lock_guard lock(mutex_);
    if (creation_failure_) {
      return SuppressorResult::failure({ErrorKind::kCreate, *creation_failure_});
    }
    auto state = std::make_shared<FakeSuppressorState>();
    // Stored before the move below empties the local pointer; the state then outlives the
    // suppressor.
    created_.push_back(state);
    return SuppressorResult::success(std::make_unique<FakeNoiseSuppressor>(std::move(state)));
  };
}

std::vector<std::shared_ptr<FakeSuppressorState>> FakeSuppressorFactory::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

void FakeSuppressorFactory::set_creation_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  creation_failure_ = std::move(text);
}

SuppressorResult FakeInferenceEngine::create(const ModelFiles& files,
                                             const DeepFilterSettings& settings) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so last_files() and last_settings() also show a refused
  // call.
  last_files_ = files;
  last_settings_ = settings;
  if (creation_failure_) return SuppressorResult::failure({ErrorKind::kModel, *creation_failure_});
  auto state = std::make_shared<FakeSuppressorState>();
  created_.push_back(state);
  return SuppressorResult::success(std::make_unique<FakeNoiseSuppressor>(std::move(state)));
}

void FakeInferenceEngine::set_creation_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  creation_failure_ = std::move(text);
}

std::optional<ModelFiles> FakeInferenceEngine::last_files() const {
  std::lock_guard lock(mutex_);
  return last_files_;
}

std::optional<DeepFilterSettings> FakeInferenceEngine::last_settings() const {
  std::lock_guard lock(mutex_);
  return last_settings_;
}

std::vector<std::shared_ptr<FakeSuppressorState>> FakeInferenceEngine::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

}  // namespace morvo::platform::denoise

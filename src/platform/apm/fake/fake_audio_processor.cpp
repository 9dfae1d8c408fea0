/*
 * Stands in for the audio processing module with scripted behaviour: it counts calls, applies a
 * plain gain and returns failures on demand. The factory gives each processor a state object and
 * keeps a second reference to it, through which a test sets failures, gain and statistics and
 * reads the counters. The state's mutex orders those accesses against the processor's own calls.
 */
#include "platform/apm/fake/fake_audio_processor.h"

#include <algorithm>
#include <cmath>

namespace morvo::platform::apm {

namespace {

// The real module's codes for a clamped stream parameter and a refused creation.
constexpr int kBadStreamParameterWarning = -13;
constexpr int kMaxStreamDelayMs = 500;

}  // namespace

// Read without the mutex, so config_ must not be written once the state is shared.
Config FakeAudioProcessorState::config() const { return config_; }

int FakeAudioProcessorState::capture_calls() const {
  std::lock_guard lock(mutex_);
  return capture_calls_;
}

int FakeAudioProcessorState::render_calls() const {
  std::lock_guard lock(mutex_);
  return render_calls_;
}

std::optional<int> FakeAudioProcessorState::stream_delay_ms() const {
  std::lock_guard lock(mutex_);
  return stream_delay_ms_;
}

void FakeAudioProcessorState::set_capture_failure(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  capture_failure_ = code;
}

void FakeAudioProcessorState::set_render_failure(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  render_failure_ = code;
}

void FakeAudioProcessorState::set_capture_gain(float gain) {
  std::lock_guard lock(mutex_);
  capture_gain_ = gain;
}

void FakeAudioProcessorState::set_statistics(const Statistics& statistics) {
  std::lock_guard lock(mutex_);
  statistics_ = statistics;
}

// A refused call still counts, and it returns before the gain, leaving the frame unchanged.
Status FakeAudioProcessor::process_capture(Frame frame) {
  std::lock_guard lock(state_->mutex_);
  ++state_->capture_calls_;
  if (state_->capture_failure_) {
    return Status::failure({ErrorKind::kProcessCapture, *state_->capture_failure_});
  }
  const float gain = state_->capture_gain_;
  if (gain != 1.0f) {
    for (std::int16_t& sample : frame) {
      // Clamped before the cast, because converting an out-of-range float to an integer is
      // undefined. With gain 2, 20000 becomes 40000 and is stored as 32767; the cast drops
      // fractions, so 3 at gain 0.5 gives 1.
      const float scaled = std::clamp(static_cast<float>(sample) * gain, -32768.0f, 32767.0f);
      sample = static_cast<std::int16_t>(scaled);
    }
  }
  return Status::success();
}

Status FakeAudioProcessor::process_render(ConstFrame) {
  std::lock_guard lock(state_->mutex_);
  ++state_->render_calls_;
  if (state_->render_failure_) {
    return Status::failure({ErrorKind::kProcessRender, *state_->render_failure_});
  }
  return Status::success();
}

Status FakeAudioProcessor::set_stream_delay_ms(int delay_ms) {
  std::lock_guard lock(state_->mutex_);
  // Like the real module: an out-of-range delay is clamped and reported.
  state_->stream_delay_ms_ = std::clamp(delay_ms, 0, kMaxStreamDelayMs);
  // The clamped delay is already stored when this fails: 600 leaves 500 in the state and returns
  // the warning code.
  if (delay_ms < 0 || delay_ms > kMaxStreamDelayMs) {
    return Status::failure({ErrorKind::kStreamDelay, kBadStreamParameterWarning});
  }
  return Status::success();
}

Statistics FakeAudioProcessor::statistics() {
  std::lock_guard lock(state_->mutex_);
  return state_->statistics_;
}

AudioProcessorFactory FakeAudioProcessorFactory::factory() {
  // The returned function holds a bare pointer to this factory, which must outlive it.
  return [this](const Config& config) { return create(config); };
}

std::vector<std::shared_ptr<FakeAudioProcessorState>> FakeAudioProcessorFactory::created() const {
  std::lock_guard lock(mutex_);
  return created_;
}

void FakeAudioProcessorFactory::set_creation_failure(std::optional<int> code) {
  std::lock_guard lock(mutex_);
  creation_failure_ = code;
}

CreateResult FakeAudioProcessorFactory::create(const Config& config) {
  std::lock_guard lock(mutex_);
  if (creation_failure_) {
    return CreateResult::failure({ErrorKind::kCreate, *creation_failure_});
  }
  // Reached only when creation succeeds, so created_ lists the states in creation order without
  // refused attempts. The shared ownership keeps a state readable after its processor is
  // destroyed.
  auto state = std::make_shared<FakeAudioProcessorState>(config);
  created_.push_back(state);
  return CreateResult::success(std::make_unique<FakeAudioProcessor>(std::move(state)));
}

}  // namespace morvo::platform::apm

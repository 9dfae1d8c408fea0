#pragma once

// A scriptable stand-in for the audio processing module, for unit tests of the microphone
// pipeline. It keeps the real module's rules: stream delays outside 0..500 ms are refused with
// the module's warning code, a scripted failure is reported through Status (the frame is then
// left as it was), and every instance belongs to the factory's record of created modules so a
// test can tell a main module from a second one.

#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/apm/audio_processor.h"

namespace morvo::platform::apm {

// What a test sees of, and scripts for, one fake module. Safe to use from any thread.
class FakeAudioProcessorState {
 public:
  explicit FakeAudioProcessorState(const Config& config) : config_(config) {}

  Config config() const;
  int capture_calls() const;
  int render_calls() const;
  std::optional<int> stream_delay_ms() const;

  // Scripts: the next calls of that kind fail with `code` (nullopt: succeed again).
  void set_capture_failure(std::optional<int> code);
  void set_render_failure(std::optional<int> code);
  // Successful capture calls multiply the frame by this factor (saturating), so tests can tell
  // which module processed a frame. 1.0 at creation.
  void set_capture_gain(float gain);
  void set_statistics(const Statistics& statistics);

 private:
  friend class FakeAudioProcessor;

  mutable std::mutex mutex_;
  const Config config_;
  int capture_calls_ = 0;
  int render_calls_ = 0;
  std::optional<int> capture_failure_;
  std::optional<int> render_failure_;
  std::optional<int> stream_delay_ms_;
  float capture_gain_ = 1.0f;
  Statistics statistics_;
};

class FakeAudioProcessor final : public AudioProcessor {
 public:
  explicit FakeAudioProcessor(std::shared_ptr<FakeAudioProcessorState> state)
      : state_(std::move(state)) {}

  Status process_capture(Frame frame) override;
  Status process_render(ConstFrame frame) override;
  Status set_stream_delay_ms(int delay_ms) override;
  Statistics statistics() override;

 private:
  const std::shared_ptr<FakeAudioProcessorState> state_;
};

// Makes fakes and remembers them in creation order. Must outlive the factory functions it
// hands out.
class FakeAudioProcessorFactory {
 public:
  AudioProcessorFactory factory();

  // The states of all modules created so far, oldest first.
  std::vector<std::shared_ptr<FakeAudioProcessorState>> created() const;
  // Scripts creation to fail with `code` (nullopt: succeed again).
  void set_creation_failure(std::optional<int> code);

 private:
  CreateResult create(const Config& config);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<FakeAudioProcessorState>> created_;
  std::optional<int> creation_failure_;
};

}  // namespace morvo::platform::apm

#pragma once
// An audio processing module that leaves every frame as it is: stands in for the echo canceller
// where a test needs an echo path but not its processing.

#include "platform/apm/audio_processor.h"

namespace morvo::platform::apm {

class NoOpAudioProcessor final : public AudioProcessor {
 public:
  Status process_capture(Frame) override { return Status::success(); }
  Status process_render(ConstFrame) override { return Status::success(); }
  Status set_stream_delay_ms(int) override { return Status::success(); }
  Statistics statistics() override { return {}; }
};

}  // namespace morvo::platform::apm

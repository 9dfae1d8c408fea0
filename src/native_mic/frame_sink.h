#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/event_sink.h"
#include "native_mic/gain_chain.h"

namespace morvo::native_mic {

// The sending half of the unbounded channel that carries finished microphone frames (480
// samples each) to the call's sender task. send() never blocks; it returns false once the
// receiving side has gone.
class FrameSender {
 public:
  virtual ~FrameSender() = default;
  [[nodiscard]] virtual bool send(std::vector<std::int16_t> frame) = 0;
};

// Delivers the gain chain's frames of one microphone thread: a "level" event every fifth frame
// ({"type": "level", "db": loudest level of the five or null, "open": gate flag of the fifth})
// and every frame to the sender task. Used only by the microphone thread.
class FrameSink {
 public:
  FrameSink(audio::SharedEventSink events, std::shared_ptr<FrameSender> frames);

  // False when the frame channel's receiver has gone; a level event that was due is sent first.
  [[nodiscard]] bool push(const GainFrame& frame);

 private:
  static constexpr float kNoLevelDb = -100.0f;
  static constexpr std::uint32_t kFramesPerLevelEvent = 5;

  audio::SharedEventSink events_;
  std::shared_ptr<FrameSender> frames_;
  float highest_level_db_ = kNoLevelDb;
  std::uint32_t frame_count_ = 0;
};

}  // namespace morvo::native_mic

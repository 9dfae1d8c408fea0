#pragma once

// The call's microphone sender task and the frame channel that feeds it.
//
// mic_sender_task paces the microphone thread's frames into the room's audio source, one every
// 10 ms (first tick at once, missed ticks back to back), through a MicCushion. It wakes only on
// its ticks: each frame carries the time the microphone thread handed it over, so the cushion
// sees the device's real arrival gaps without the task waking for every frame (a wait for
// "the frame or the tick" cost a timer, two spawned legs and a cancellation per frame). It ends
// at the first tick after the frame channel closes (the microphone thread ended) or when the
// source refuses a frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "async/channel.h"
#include "async/task.h"
#include "async/time.h"
#include "native_mic/frame_sink.h"
#include "platform/room/room.h"
#include "voice_engine/mic_stats.h"

namespace morvo::voice_engine {

struct MicFrame {
  std::vector<std::int16_t> samples;
  async::TimePoint arrived;  // on the runtime's clock
};

// The microphone thread's end of the frame channel: stamps each frame as it is handed over.
class ChannelFrameSender final : public native_mic::FrameSender {
 public:
  ChannelFrameSender(async::Sender<MicFrame> sender, async::ClockReader clock)
      : sender_(std::move(sender)), clock_(clock) {}
  bool send(std::vector<std::int16_t> samples) override {
    return sender_.send(MicFrame{.samples = std::move(samples), .arrived = clock_.now()});
  }
  bool receiver_gone() const { return sender_.is_closed(); }

 private:
  async::Sender<MicFrame> sender_;
  async::ClockReader clock_;
};

[[nodiscard]] async::Task<void> mic_sender_task(async::Receiver<MicFrame> frames,
                                                std::shared_ptr<platform::room::AudioSource> source,
                                                std::shared_ptr<std::atomic<bool>> muted,
                                                std::shared_ptr<MicStats> stats);

}  // namespace morvo::voice_engine

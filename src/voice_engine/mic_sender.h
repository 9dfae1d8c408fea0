#pragma once

// The call's microphone sender task and the frame channel that feeds it.
//
// mic_sender_task paces the microphone thread's frames into the room's audio source, one every
// 10 ms (first tick at once, missed ticks back to back), through a MicCushion. It waits for the
// next frame and the next tick at once; a frame and a tick that are both due never cost a frame
// (a frame that loses the race stays queued in the channel). It ends when the frame channel
// closes (the microphone thread ended) or the source refuses a frame.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "async/channel.h"
#include "async/task.h"
#include "native_mic/frame_sink.h"
#include "platform/room/room.h"
#include "voice_engine/mic_stats.h"

namespace morvo::voice_engine {

using MicFrame = std::vector<std::int16_t>;

// The microphone thread's end of the frame channel.
class ChannelFrameSender final : public native_mic::FrameSender {
 public:
  explicit ChannelFrameSender(async::Sender<MicFrame> sender) : sender_(std::move(sender)) {}
  bool send(MicFrame frame) override { return sender_.send(std::move(frame)); }
  bool receiver_gone() const { return sender_.is_closed(); }

 private:
  async::Sender<MicFrame> sender_;
};

[[nodiscard]] async::Task<void> mic_sender_task(async::Receiver<MicFrame> frames,
                                                std::shared_ptr<platform::room::AudioSource> source,
                                                std::shared_ptr<std::atomic<bool>> muted,
                                                std::shared_ptr<MicStats> stats);

}  // namespace morvo::voice_engine

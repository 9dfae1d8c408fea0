#include "voice_engine/mic_sender.h"

#include <chrono>
#include <utility>

#include "async/time.h"
#include "audio/audio_constants.h"
#include "voice_engine/mic_cushion.h"

namespace morvo::voice_engine {

namespace {
constexpr auto kTick = std::chrono::milliseconds(10);
}

async::Task<void> mic_sender_task(async::Receiver<MicFrame> frames,
                                  std::shared_ptr<platform::room::AudioSource> source,
                                  std::shared_ptr<std::atomic<bool>> muted,
                                  std::shared_ptr<MicStats> stats) {
  MicCushion cushion;
  const async::TimePoint started = co_await async::current_time();
  async::TimePoint next_tick = started;
  const auto arrival_ms = [&](async::TimePoint at) {
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count());
  };
  for (;;) {
    const async::TimePoint now = co_await async::current_time();
    if (now >= next_tick) {
      // Frames already waiting go into the cushion before the tick: after a stall the missed
      // ticks then send them, instead of sending silence and leaving the whole backlog queued
      // behind the next tick as delay that is never won back.
      while (auto waiting = frames.try_recv()) {
        cushion.on_frame(std::move(*waiting), arrival_ms(now),
                         muted->load(std::memory_order_relaxed));
      }
      next_tick += kTick;
      const auto frame = cushion.on_tick(muted->load(std::memory_order_relaxed));
      stats->cushion_target_frames.store(cushion.target(), std::memory_order_relaxed);
      stats->send_gaps.store(cushion.send_gaps(), std::memory_order_relaxed);
      stats->cushion_frames.store(static_cast<std::uint32_t>(cushion.queued()),
                                  std::memory_order_relaxed);
      // A named view: GCC mishandles braced temporaries in awaited calls.
      const platform::room::AudioFrameView view{.data = frame,
                                                .sample_rate_hz = audio::kMixRateHz,
                                                .channels = 1,
                                                .samples_per_channel = audio::kFrameSamples};
      auto taken = co_await source->capture_frame(view);
      if (!taken.ok()) co_return;  // a refused capture is final
      continue;
    }
    // Waiting for a frame gives way to the tick; a frame not taken stays in the channel.
    auto received = co_await async::with_timeout(next_tick - now, frames.recv());
    if (!received) continue;
    if (!*received) co_return;  // the microphone thread ended
    const auto arrived = co_await async::current_time();
    cushion.on_frame(std::move(**received), arrival_ms(arrived),
                     muted->load(std::memory_order_relaxed));
  }
}

}  // namespace morvo::voice_engine

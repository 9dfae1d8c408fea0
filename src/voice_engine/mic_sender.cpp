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
  // Frames handed over before the task started count as arriving at its start.
  const auto arrival_ms = [&](async::TimePoint at) -> std::uint64_t {
    if (at <= started) return 0;
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count());
  };
  async::Interval ticks(started, kTick);
  for (;;) {
    (void)co_await ticks.tick();
    // After a stall the missed ticks come back to back and send the frames that waited,
    // instead of sending silence and leaving the backlog queued as delay never won back.
    bool received = false;
    while (auto waiting = frames.try_recv()) {
      received = true;
      cushion.on_frame(std::move(waiting->samples), arrival_ms(waiting->arrived),
                       muted->load(std::memory_order_relaxed));
    }
    if (!received && frames.ended()) co_return;  // the microphone thread ended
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
  }
}

}  // namespace morvo::voice_engine

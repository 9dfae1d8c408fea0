#pragma once
// Samples, every half second while a run goes on, the mixer's mean queue per mixed frame and the
// playback stream's latency (its buffer plus the sink's, from the stream's own timing), in
// milliseconds.

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "voice_engine/playback_mixer.h"
#include "voice_engine/sound_probe.h"

namespace morvo::bench {

class StateSampler {
 public:
  StateSampler(voice_engine::PlaybackMixer& mixer, std::vector<double>& mixer_ms,
               std::vector<double>& device_buffer_ms)
      : thread_([this, &mixer, &mixer_ms, &device_buffer_ms] {
          auto& counters = mixer.counters();
          (void)counters.queue_sum_samples.exchange(0);
          (void)counters.mixed_frames.exchange(0);
          while (!stop_) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            const double queued = double(counters.queue_sum_samples.exchange(0));
            const double frames = double(counters.mixed_frames.exchange(0));
            if (frames > 0) mixer_ms.push_back(queued / frames / 48.0);
            // The stream's own timing: the server's lists read 0 on PipeWire.
            if (const auto us = counters.device_latency_us.load(); us > 0)
              device_buffer_ms.push_back(double(us) / 1000.0);
          }
        }) {}
  ~StateSampler() {
    stop_ = true;
    thread_.join();
  }
  StateSampler(const StateSampler&) = delete;
  StateSampler& operator=(const StateSampler&) = delete;

 private:
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace morvo::bench

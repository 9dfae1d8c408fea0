#pragma once
// Probes on the sound server for latency benchmarks: the rig's timed recorder, a player of tone
// bursts, an onset finder, and the medians and worst values of the stages.
// Uses the server of PULSE_SERVER (tests/rig/with-rig gives a private one).

#include <pulse/simple.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rig/timed_recorder.h"

namespace morvo::bench {

using test::TimedRecorder;
using ProbeClock = TimedRecorder::Clock;
inline constexpr std::uint32_t kProbeRateHz = TimedRecorder::kRateHz;

inline double ms_between(ProbeClock::time_point from, ProbeClock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// Plays bursts of a 1 kHz tone into a device until destroyed: `burst_ms` of tone every
// `period_ms`, silence (exact zeros) between them.
class BurstPlayer {
 public:
  BurstPlayer(const std::string& device, int burst_ms, int period_ms, float amplitude) {
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kProbeRateHz, 1};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = 960 * sizeof(float);  // 20 ms
    attr.prebuf = attr.minreq = attr.fragsize = static_cast<std::uint32_t>(-1);
    int error = 0;
    simple_ = pa_simple_new(nullptr, "latency probe", PA_STREAM_PLAYBACK, device.c_str(), "bursts",
                            &spec, nullptr, &attr, &error);
    if (simple_ == nullptr) return;
    const std::size_t burst = static_cast<std::size_t>(burst_ms) * kProbeRateHz / 1000;
    const std::size_t period = static_cast<std::size_t>(period_ms) * kProbeRateHz / 1000;
    thread_ = std::thread([this, burst, period, amplitude] {
      std::vector<float> block(480);
      std::size_t n = 0;
      while (!stop_) {
        for (float& v : block) {
          const std::size_t at = n++ % period;
          v = at < burst ? amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * 1000.0 *
                                                                   double(at) / kProbeRateHz))
                         : 0.0f;
        }
        int write_error = 0;
        if (pa_simple_write(simple_, block.data(), block.size() * sizeof(float), &write_error) < 0)
          return;
      }
    });
  }
  ~BurstPlayer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (simple_ != nullptr) pa_simple_free(simple_);
  }
  BurstPlayer(const BurstPlayer&) = delete;
  BurstPlayer& operator=(const BurstPlayer&) = delete;

  [[nodiscard]] bool ok() const { return simple_ != nullptr; }

 private:
  pa_simple* simple_ = nullptr;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Sample indexes where sound starts: the first sample above `threshold` after at least
// `quiet_samples` at or below it.
inline std::vector<std::size_t> onsets(const std::vector<float>& samples, float threshold,
                                       std::size_t quiet_samples) {
  std::vector<std::size_t> out;
  std::size_t quiet = quiet_samples;  // the recording's start counts as quiet
  for (std::size_t i = 0; i < samples.size(); ++i) {
    if (std::fabs(samples[i]) > threshold) {
      if (quiet >= quiet_samples) out.push_back(i);
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return out;
}

inline float peak_of(const std::vector<float>& samples) {
  float p = 0.0f;
  for (float v : samples) p = std::max(p, std::fabs(v));
  return p;
}

// A burst played into the microphone and how long after it the speakers' monitor first heard it.
struct HeardBurst {
  ProbeClock::time_point said_at;
  double total_ms = 0.0;
};

// Pairs each burst onset of the microphone's recording with the first onset of the monitor's
// that follows it within `window_ms`; bursts not heard within the window are left out. Each
// recording starts at its own time; onsets need 100 ms of quiet before them, at 15 % of the
// recording's peak.
inline std::vector<HeardBurst> heard_bursts(const std::vector<float>& mouth,
                                            ProbeClock::time_point mouth_start,
                                            const std::vector<float>& ear,
                                            ProbeClock::time_point ear_start, double window_ms) {
  const auto at = [](ProbeClock::time_point start, std::size_t index) {
    return start + std::chrono::duration_cast<ProbeClock::duration>(
                       std::chrono::duration<double>(double(index) / kProbeRateHz));
  };
  const std::size_t quiet = 100 * kProbeRateHz / 1000;
  const auto said = onsets(mouth, 0.15f * peak_of(mouth), quiet);
  const auto heard = onsets(ear, 0.15f * peak_of(ear), quiet);
  std::vector<HeardBurst> out;
  for (const std::size_t s : said) {
    const auto t_mouth = at(mouth_start, s);
    for (const std::size_t h : heard) {
      const double d = ms_between(t_mouth, at(ear_start, h));
      if (d > 0.0 && d < window_ms) {
        out.push_back({t_mouth, d});
        break;
      }
    }
  }
  return out;
}

inline double median_of(std::vector<double> values) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double worst_of(const std::vector<double>& values) {
  return values.empty() ? NAN : *std::max_element(values.begin(), values.end());
}

// Prints one stage of a latency report: the median of the runs' medians and the worst value of
// all runs, each run's values in its list `list`; runs without values are left out.
template <class Run>
void print_stage(const char* name, const std::vector<Run>& runs, std::vector<double> Run::*list) {
  std::vector<double> medians, all;
  for (const auto& r : runs) {
    const auto& v = r.*list;
    if (v.empty()) continue;
    medians.push_back(median_of(v));
    all.insert(all.end(), v.begin(), v.end());
  }
  std::printf("  %-34s %8.1f ms %8.1f ms\n", name, median_of(medians), worst_of(all));
}

}  // namespace morvo::bench

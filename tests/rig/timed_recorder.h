#pragma once

// Records one device of the sound server of PULSE_SERVER (its first channel, float, 48 kHz) on a
// thread of its own until destroyed, and knows when the server rendered each sample on the steady
// clock. Two recorders started one after the other on a busy machine begin hundreds of milliseconds
// apart, so comparing when something was heard on two devices needs these times, not the sample
// index. Sample i was rendered at anchor + i / rate, where the anchor is the earliest (read time -
// samples read / rate) over all reads: the read that waited least bounds when the server
// produced the samples.

#include <pulse/simple.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "rig/rig_env.h"

namespace morvo::test {

class TimedRecorder {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr std::uint32_t kRateHz = 48000;

  explicit TimedRecorder(const std::string& device) {
    // Recorded in the device's own channels, of which the first is kept: a recording of fewer
    // channels would carry the server's down-mix rule (PulseAudio averages, PipeWire adds over
    // √2) into every level measured.
    const auto own = device_spec("sources", device);
    if (!own || own->channels < 1 || own->channels > int{PA_CHANNELS_MAX}) return;
    channels_ = static_cast<std::size_t>(own->channels);
    const pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, kRateHz, static_cast<std::uint8_t>(channels_)};
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<std::uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<std::uint32_t>(-1);
    attr.fragsize = static_cast<std::uint32_t>(kPieceSamples * channels_ * sizeof(float));
    int error = 0;
    simple_ = pa_simple_new(nullptr, "timed recorder", PA_STREAM_RECORD, device.c_str(), "probe",
                            &spec, nullptr, &attr, &error);
    if (simple_ == nullptr) return;
    thread_ = std::thread([this] { run(); });
  }
  ~TimedRecorder() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (simple_ != nullptr) pa_simple_free(simple_);
  }
  TimedRecorder(const TimedRecorder&) = delete;
  TimedRecorder& operator=(const TimedRecorder&) = delete;

  [[nodiscard]] bool ok() const { return simple_ != nullptr; }

  // The samples so far and the time of the first one.
  void take(std::vector<float>& samples, Clock::time_point& first) {
    std::lock_guard lock(mutex_);
    samples = samples_;
    first = anchor_;
  }

 private:
  static constexpr std::size_t kPieceSamples = 240;  // 5 ms

  void run() {
    std::vector<float> piece(kPieceSamples * channels_);
    while (!stop_) {
      int error = 0;
      if (pa_simple_read(simple_, piece.data(), piece.size() * sizeof(float), &error) < 0) return;
      const auto now = Clock::now();
      std::lock_guard lock(mutex_);
      for (std::size_t i = 0; i < piece.size(); i += channels_) samples_.push_back(piece[i]);
      const auto anchor =
          now - std::chrono::duration_cast<Clock::duration>(
                    std::chrono::duration<double>(static_cast<double>(samples_.size()) / kRateHz));
      if (samples_.size() == kPieceSamples || anchor < anchor_) anchor_ = anchor;
    }
  }

  std::size_t channels_ = 1;
  pa_simple* simple_ = nullptr;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<float> samples_;  // guarded by mutex_
  Clock::time_point anchor_;    // guarded by mutex_
  std::thread thread_;
};

}  // namespace morvo::test

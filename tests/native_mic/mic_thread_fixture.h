#pragma once

// What the microphone-thread tests share: a fake audio host (standing in for the sound server)
// with two capture devices, a fake clock (reopen pauses, retries and the 2 s device check run
// without waiting), a fake processing module and fake suppressors, and a recording frame sender
// (standing in for the call's sender task).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "audio/fake_clock.h"
#include "native_mic/frame_sink.h"
#include "native_mic/mic_processing_parts.h"
#include "platform/apm/fake/fake_audio_processor.h"
#include "platform/audio/fake/fake_audio_host.h"
#include "platform/denoise/fake/fake_noise_suppressor.h"

namespace morvo::native_mic::testing_support {

using namespace std::chrono_literals;
using platform::audio::fake::FakeAudioHost;
using platform::audio::fake::FakeDevice;

class RecordingFrameSender final : public FrameSender {
 public:
  bool send(std::vector<std::int16_t> frame) override {
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    frames_.push_back(std::move(frame));
    return true;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return frames_.size();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::vector<std::int16_t>> frames_;
  bool closed_ = false;
};

inline FakeDevice mic_device(std::string id, std::string name, std::uint32_t rate_hz = 48000) {
  FakeDevice d;
  d.id = std::move(id);
  d.name = std::move(name);
  d.can_capture = true;
  d.config = {rate_hz, 1, platform::audio::SampleFormat::F32};
  return d;
}

// Polls `done` for up to 5 s of real time.
inline bool eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    if (done()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return done();
}

inline audio::AudioDelays short_waits() {
  audio::AudioDelays delays;
  delays.block_wait = 5ms;
  // The fake device's blocks come faster than real time: none may be taken for a backlog.
  delays.capture_backlog = 10s;
  delays.start_reply_wait = 2000ms;
  return delays;
}

// Pushes `frames` 10 ms blocks of a constant value into every stream on the device.
inline void push_frames(FakeAudioHost& host, const std::string& id, int frames,
                        float value = 0.1f) {
  std::vector<float> block(480, value);
  for (int i = 0; i < frames; ++i) host.push_samples<float>(id, block);
}

}  // namespace morvo::native_mic::testing_support

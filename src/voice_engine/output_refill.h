#pragma once
// What runs on the output device's callback thread: pulling 10 ms steps from the playback mixer,
// applying the smoothed output gain, handing a copy to the echo canceller's reference ring (only
// with echo cancellation on), converting to the device rate, and writing the mono signal to
// every channel of the device's buffer in its sample format. Nothing here allocates once the
// first step has run.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_constants.h"
#include "audio/resampler.h"
#include "audio/sample_format.h"
#include "audio/shared_cells.h"
#include "native_mic/echo_path.h"
#include "platform/audio/audio_host.h"
#include "voice_engine/playback_mixer.h"

namespace morvo::voice_engine {

// A first-in first-out queue of floats in storage reserved once.
class FloatQueue {
 public:
  explicit FloatQueue(std::size_t capacity) : slots_(capacity) {}
  [[nodiscard]] std::size_t size() const { return size_; }
  [[nodiscard]] std::size_t capacity() const { return slots_.size(); }
  // Appends as many of the values as fit.
  void append(const float* values, std::size_t n);
  // The oldest value, removed; 0.0 when the queue is empty.
  float pop_or_silence();

 private:
  std::vector<float> slots_;
  std::size_t head_ = 0;
  std::size_t size_ = 0;
};

class OutputRefill {
 public:
  // Device buffers are served in pieces of at most this many frames, so that the queue never
  // needs more than its reserved room whatever the device asks for.
  static constexpr std::size_t kMaxFramesPerPiece = 4096;

  OutputRefill(std::shared_ptr<PlaybackMixer> mixer, audio::SharedF32 output_gain,
               const native_mic::EchoPath& echo, std::uint32_t device_rate_hz);

  // Fills the output queue until it holds at least n samples at the device rate.
  void refill(std::size_t n);
  [[nodiscard]] FloatQueue& queue() { return queue_; }

 private:
  void feed_echo_reference();

  std::shared_ptr<PlaybackMixer> mixer_;
  audio::SharedF32 output_gain_;
  std::shared_ptr<audio::Locked<audio::Int16Ring::Producer>> reverse_producer_;
  bool echo_;
  audio::Resampler resampler_;
  std::array<float, audio::kFrameSamples> mix_{};
  std::array<std::int16_t, audio::kFrameSamples> reference_{};
  std::vector<float> resampled_;
  float smoothed_gain_;
  FloatQueue queue_;
};

// The data callback for a stream of the given format: fills the whole device buffer, every
// channel of a frame with the same mono sample. False for the 1-bit stream formats.
[[nodiscard]] bool make_output_callback(platform::audio::SampleFormat format, std::size_t channels,
                                        std::shared_ptr<OutputRefill> refill,
                                        platform::audio::OutputDataCallback& callback);

}  // namespace morvo::voice_engine

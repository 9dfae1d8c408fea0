/*
 * Turns the mixer's 480-sample steps into whatever buffer size, sample rate and format the output
 * device asks for. For each piece of a device block, refill() tops up a mono float queue, then one
 * value per frame is popped, converted and copied to every channel. Gain and clamping come first
 * within a step, so the echo reference and the resampler see the same signal. Samples left in the
 * queue carry over to the next block.
 */
#include "voice_engine/output_refill.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "audio/saturate.h"

namespace morvo::voice_engine {
namespace {

using audio::kFrameSamples;

// Room for one second at 48 kHz; the queue only ever holds one piece plus one step.
constexpr std::size_t kQueueCapacity = audio::kMixRateHz;
// One 10 ms step at up to 384 kHz.
constexpr std::size_t kResampledReserve = 3840;

template <audio::SampleFormat F>
void write_output_block(OutputRefill& refill, platform::audio::OutputBlock& block,
                        std::size_t channels) {
  using Codec = audio::SampleCodec<F>;
  using Storage = typename Codec::Storage;
  const std::size_t frames = block.bytes.size() / (sizeof(Storage) * channels);
  std::byte* out = block.bytes.data();
  for (std::size_t done = 0; done < frames;) {
    // A request for 10000 frames runs as 4096, 4096 and 1808.
    const std::size_t piece = std::min(frames - done, OutputRefill::kMaxFramesPerPiece);
    refill.refill(piece);
    for (std::size_t f = 0; f < piece; ++f) {
      const Storage value = Codec::from_f32(refill.queue().pop_or_silence());
      for (std::size_t c = 0; c < channels; ++c) {
        std::memcpy(out, &value, sizeof(Storage));
        out += sizeof(Storage);
      }
    }
    done += piece;
  }
}

}  // namespace

void FloatQueue::append(const float* values, std::size_t n) {
  // What does not fit is dropped from the end of the input. Afterwards head_ + size_ + i stays
  // below twice the capacity, so one subtraction is enough to wrap.
  n = std::min(n, slots_.size() - size_);
  for (std::size_t i = 0; i < n; ++i) {
    std::size_t at = head_ + size_ + i;
    if (at >= slots_.size()) at -= slots_.size();
    slots_[at] = values[i];
  }
  size_ += n;
}

float FloatQueue::pop_or_silence() {
  if (size_ == 0) return 0.0f;
  const float value = slots_[head_];
  head_ = head_ + 1 == slots_.size() ? 0 : head_ + 1;
  --size_;
  return value;
}

OutputRefill::OutputRefill(std::shared_ptr<PlaybackMixer> mixer, audio::SharedF32 output_gain,
                           const native_mic::EchoPath& echo, std::uint32_t device_rate_hz)
    : mixer_(std::move(mixer)),
      output_gain_(std::move(output_gain)),
      reverse_producer_(echo.reverse_producer),
      echo_(echo.echo),
      resampler_(audio::kMixRateHz, device_rate_hz),
      smoothed_gain_(output_gain_.load()),
      queue_(kQueueCapacity) {
  resampled_.reserve(kResampledReserve);
}

// n must not exceed the queue's capacity of 48000: a full queue takes nothing more, so the loop
// would never end. The target gain is read once per call.
void OutputRefill::refill(std::size_t n) {
  const float target = output_gain_.load();
  while (queue_.size() < n) {
    mixer_->mix_frame(mix_);
    for (float& value : mix_) {
      smoothed_gain_ += (target - smoothed_gain_) * audio::kGainSmoothingPerSample;
      value = std::clamp(value * smoothed_gain_, -1.0f, 1.0f);
    }
    feed_echo_reference();
    resampled_.clear();
    resampler_.process(mix_, resampled_);
    queue_.append(resampled_.data(), resampled_.size());
  }
}

void OutputRefill::feed_echo_reference() {
  if (!echo_ || !reverse_producer_) return;
  // Converted before the lock is taken, to hold it briefly. 1.0 becomes 32767, and 0.5 gives
  // 16383.5, cut to 16383.
  for (std::size_t i = 0; i < kFrameSamples; ++i) {
    reference_[i] = audio::to_int16_toward_zero(mix_[i] * 32767.0f);
  }
  std::lock_guard lock(reverse_producer_->mutex);
  auto& producer = reverse_producer_->value;
  // A whole step or nothing: the canceller needs the reference in step with what was played.
  if (producer.free_slots() < kFrameSamples) return;
  for (const std::int16_t s : reference_) (void)producer.push(s);
}

bool make_output_callback(platform::audio::SampleFormat format, std::size_t channels,
                          std::shared_ptr<OutputRefill> refill,
                          platform::audio::OutputDataCallback& callback) {
  // A channel count of 0 would make the frame count divide by zero.
  channels = std::max<std::size_t>(1, channels);
  return audio::visit_pcm_format(format, [&](auto tag) {
    constexpr audio::SampleFormat kFormat = decltype(tag)::value;
    callback = [refill, channels](platform::audio::OutputBlock& block) {
      write_output_block<kFormat>(*refill, block, channels);
    };
  });
}

}  // namespace morvo::voice_engine

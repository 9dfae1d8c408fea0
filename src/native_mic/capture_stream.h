#pragma once

// Capture streams: open a running capture stream on one device and turn whatever the device
// delivers into mono float samples at the device's own rate, handed to the microphone thread
// over a block channel. Resampling to 48 kHz is the thread's job.
//
// Threads: open_input_stream runs on the microphone thread. The stream's data and error
// callbacks run on the device layer's capture thread: the data callback converts one block
// straight into the channel's preallocated ring and rings its doorbell; it never allocates,
// locks or waits. The error callback prints the error and sets the stream's StreamErrorFlag,
// which the microphone thread polls. Releasing the CaptureStream stops capture and releases
// both callbacks; so does a fatal device failure, and either way the block channel then closes
// once its last sample is read.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/sample_ring.h"
#include "audio/shared_cells.h"
#include "native_mic/doorbell.h"
#include "platform/audio/audio_host.h"

namespace morvo::native_mic {

// Converted samples as a reader collects them: mono at the device rate, full scale 1.0.
using CaptureBlock = std::vector<float>;
using FloatRing = audio::SampleRing<float>;

namespace detail {
struct BlockChannelState {
  Doorbell doorbell;
  std::atomic<bool> sender_gone{false};
  std::atomic<bool> receiver_gone{false};
  std::atomic<std::uint64_t> dropped_samples{0};
  std::atomic<std::size_t> largest_block{0};  // written by the sender only
};
}  // namespace detail

// The sending half of the block channel: one ring of samples, written by one thread (the
// device's capture callback). Sending never waits, allocates or locks. A block that does not fit
// whole is dropped (the newest audio is lost, never a part of a block) and counted; the reader
// keeps the ring from filling by taking everything and trimming its own backlog. The channel
// closes for the reader when the sender is destroyed.
class BlockSender {
 public:
  BlockSender() = default;
  BlockSender(FloatRing::Producer ring, std::shared_ptr<detail::BlockChannelState> state)
      : ring_(std::move(ring)), state_(std::move(state)) {}
  BlockSender(BlockSender&&) noexcept = default;
  BlockSender& operator=(BlockSender&& other) noexcept;
  BlockSender(const BlockSender&) = delete;
  BlockSender& operator=(const BlockSender&) = delete;
  ~BlockSender();

  enum class Sent { Queued, Dropped, ReceiverGone };

  // Queues one block of `n` samples that `fill(chunk)` writes into the ring (chunk[i] for i < n).
  template <typename Fill>
  Sent send_with(std::size_t n, Fill&& fill) {
    if (state_->receiver_gone.load(std::memory_order_acquire)) return Sent::ReceiverGone;
    auto chunk = ring_.write_chunk(n);
    if (!chunk.complete) {
      state_->dropped_samples.fetch_add(n, std::memory_order_relaxed);
      return Sent::Dropped;
    }
    fill(chunk);
    ring_.publish(chunk);
    if (n > state_->largest_block.load(std::memory_order_relaxed))
      state_->largest_block.store(n, std::memory_order_relaxed);
    state_->doorbell.ring();
    return Sent::Queued;
  }

  // Queues a copy of `block`.
  Sent send(std::span<const float> block) {
    return send_with(block.size(), [&](const FloatRing::Producer::WriteChunk& chunk) {
      for (std::size_t i = 0; i < block.size(); ++i) chunk[i] = block[i];
    });
  }

 private:
  void close();

  FloatRing::Producer ring_;
  std::shared_ptr<detail::BlockChannelState> state_;
};

enum class BlockWait { Block, TimedOut, Closed };

// The receiving half, owned by the microphone thread. Dropping it makes every later send fail.
class BlockReceiver {
 public:
  BlockReceiver(FloatRing::Consumer ring, std::shared_ptr<detail::BlockChannelState> state)
      : ring_(std::move(ring)), state_(std::move(state)) {}
  BlockReceiver(BlockReceiver&&) noexcept = default;
  BlockReceiver& operator=(BlockReceiver&&) noexcept = delete;
  BlockReceiver(const BlockReceiver&) = delete;
  BlockReceiver& operator=(const BlockReceiver&) = delete;
  ~BlockReceiver();

  // Waits up to `timeout` for samples. Block: some are queued. Closed: the sender is gone and
  // nothing is queued.
  [[nodiscard]] BlockWait wait_for(std::chrono::milliseconds timeout);

  // Samples queued right now.
  [[nodiscard]] std::size_t available() { return ring_.available(); }

  // Moves up to out.size() of the oldest queued samples into `out`; how many were moved.
  std::size_t read(std::span<float> out);

  // Drops the oldest queued samples beyond `max_samples` (counted with the sender's drops).
  void keep_newest(std::size_t max_samples);

  // The most samples one block has carried so far (0 before the first).
  [[nodiscard]] std::size_t largest_block() const {
    return state_->largest_block.load(std::memory_order_relaxed);
  }

  // Waits like wait_for and then moves everything queued into `out` (resized to fit, so this
  // may allocate: for readers off the real-time path).
  [[nodiscard]] BlockWait recv_for(std::chrono::milliseconds timeout, CaptureBlock& out);

  // Samples lost so far: blocks that did not fit the ring and backlog the reader dropped.
  [[nodiscard]] std::uint64_t dropped_samples() const {
    return state_->dropped_samples.load(std::memory_order_relaxed);
  }

 private:
  FloatRing::Consumer ring_;
  std::shared_ptr<detail::BlockChannelState> state_;
};

// A channel whose ring holds `capacity_samples`; the only allocation it makes.
[[nodiscard]] std::pair<BlockSender, BlockReceiver> block_channel(std::size_t capacity_samples);

// A running capture stream. Releasing `stream` stops capture and releases the device and both
// callbacks.
struct CaptureStream {
  BlockReceiver blocks;  // the converted samples; closes once the stream is released
  std::unique_ptr<platform::audio::Stream> stream;
  std::string display_name;          // the device's display name, or kUnnamedMicrophone
  std::uint32_t sample_rate_hz = 0;  // the device's default input rate
};

inline constexpr std::string_view kUnnamedMicrophone = "microphone";
inline constexpr std::string_view kUnsupportedFormatPrefix = "unsupported audio format ";
inline constexpr std::string_view kMicErrorPrefix = "native microphone error: ";

// Where diagnostic lines go (a line without its line break); empty: the standard error stream.
using DiagnosticLines = std::function<void(const std::string& line)>;

// The capture ring of a stream at `sample_rate_hz`: two seconds, far more than any device's
// block, so that a reader that keeps at most one second (capture_loop.h) never sees a block
// dropped unless it stalls for over a second.
inline std::size_t capture_ring_samples(std::uint32_t sample_rate_hz) {
  return 2 * std::size_t{sample_rate_hz};
}

// Opens and starts a capture stream on `device` with its default input configuration, with a
// block channel of capture_ring_samples (the data callback owns its sender), and shares
// `error_flag` with the error callback. Fails with the layer's text, or with
// kUnsupportedFormatPrefix and the format's name for a 1-bit stream format. Nothing is retried
// here.
[[nodiscard]] platform::audio::Result<CaptureStream> open_input_stream(
    platform::audio::AudioHost& host, const platform::audio::Device& device,
    audio::StreamErrorFlag error_flag, DiagnosticLines diagnostics = {});

}  // namespace morvo::native_mic

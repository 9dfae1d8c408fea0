#pragma once

// Capture streams: open a running capture stream on one device and turn whatever the device
// delivers into mono float blocks at the device's own rate, handed to the microphone thread over
// a block channel. Resampling to 48 kHz is the thread's job.
//
// Threads: open_input_stream runs on the microphone thread. The stream's data and error
// callbacks run on the device layer's capture thread: the data callback converts one block and
// sends it (never waiting on the reader); the error callback prints the error and sets the
// stream's StreamErrorFlag, which the microphone thread polls. Releasing the CaptureStream stops
// capture and releases both callbacks; so does a fatal device failure, and either way the block
// channel then closes once its last block is read.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audio/shared_cells.h"
#include "platform/audio/audio_host.h"

namespace morvo::native_mic {

// One converted block: mono samples at the device rate, full scale 1.0.
using CaptureBlock = std::vector<float>;

namespace detail {
struct BlockChannelState {
  std::mutex mutex;
  std::condition_variable arrived;
  std::deque<CaptureBlock> queue;  // guarded by mutex
  std::size_t senders = 1;         // guarded by mutex
  bool receiver_alive = true;      // guarded by mutex
};
}  // namespace detail

// The sending half of the block channel. Copies share the channel; the channel closes for the
// reader when the last sender is gone. Sending never waits for the reader.
class BlockSender {
 public:
  explicit BlockSender(std::shared_ptr<detail::BlockChannelState> state) : state_(std::move(state)) {}
  BlockSender(const BlockSender& other);
  BlockSender(BlockSender&& other) noexcept : state_(std::move(other.state_)) {}
  BlockSender& operator=(BlockSender other) noexcept {
    std::swap(state_, other.state_);
    return *this;
  }
  ~BlockSender();

  // Queues the block; false (block dropped) when the receiver is gone.
  bool send(CaptureBlock block);

 private:
  std::shared_ptr<detail::BlockChannelState> state_;
};

enum class BlockWait { Block, TimedOut, Closed };

// The receiving half, owned by the microphone thread. Dropping it makes every later send fail.
class BlockReceiver {
 public:
  explicit BlockReceiver(std::shared_ptr<detail::BlockChannelState> state) : state_(std::move(state)) {}
  BlockReceiver(BlockReceiver&&) noexcept = default;
  BlockReceiver& operator=(BlockReceiver&&) noexcept = delete;
  BlockReceiver(const BlockReceiver&) = delete;
  BlockReceiver& operator=(const BlockReceiver&) = delete;
  ~BlockReceiver();

  // Waits up to `timeout` for the next block. Closed: every sender is gone and nothing is queued.
  [[nodiscard]] BlockWait recv_for(std::chrono::milliseconds timeout, CaptureBlock& out);

 private:
  std::shared_ptr<detail::BlockChannelState> state_;
};

[[nodiscard]] std::pair<BlockSender, BlockReceiver> block_channel();

// A running capture stream. Releasing `stream` stops capture and releases the device and both
// callbacks.
struct CaptureStream {
  std::unique_ptr<platform::audio::Stream> stream;
  std::string display_name;     // the device's display name, or kUnnamedMicrophone
  std::uint32_t sample_rate_hz = 0;  // the device's default input rate
};

inline constexpr std::string_view kUnnamedMicrophone = "microphone";
inline constexpr std::string_view kUnsupportedFormatPrefix = "unsupported audio format ";
inline constexpr std::string_view kMicErrorPrefix = "native microphone error: ";

// Where diagnostic lines go (a line without its line break); empty: the standard error stream.
using DiagnosticLines = std::function<void(const std::string& line)>;

// Opens and starts a capture stream on `device` with its default input configuration. Consumes
// `blocks` (the data callback owns it from then on) and shares `error_flag` with the error
// callback. Fails with the layer's text, or with kUnsupportedFormatPrefix and the format's name
// for a 1-bit stream format. Nothing is retried here.
[[nodiscard]] platform::audio::Result<CaptureStream> open_input_stream(platform::audio::AudioHost& host,
                                                                       const platform::audio::Device& device,
                                                                       BlockSender blocks,
                                                                       audio::StreamErrorFlag error_flag,
                                                                       DiagnosticLines diagnostics = {});

}  // namespace morvo::native_mic
